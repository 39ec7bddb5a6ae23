#include "platform/InstallSecrets.h"

#include "platform/Files.h"
#include "platform/Keychain.h"
#include "platform/Settings.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace tessaly::platform {

namespace {

constexpr const char* kService = "tessaly.install";

struct SecretCache {
    std::mutex mutex;
    std::map<std::string, Bytes> secrets;  // by account
    bool warnedAboutKeyFiles = false;

    static SecretCache& instance() {
        static SecretCache cache;
        return cache;
    }
};

Bytes checkedSize(Bytes secret, std::size_t size, const std::string& where) {
    if (secret.size() != size)
        throw std::runtime_error("the installation secret in " + where + " has " + std::to_string(secret.size()) +
                                 " bytes instead of " + std::to_string(size) + "; it is left as it is");
    return secret;
}

Bytes randomBytes(std::size_t size) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
    Bytes bytes(size);
    randombytes_buf(bytes.data(), bytes.size());
    return bytes;
}

Bytes createInKeyFile(const std::filesystem::path& file, Bytes secret, std::size_t size, bool& warned) {
    if (!warned) {
        spdlog::warn("no Secret Service keeps the installation secrets: they are kept in key files in {}",
                     file.parent_path().string());
        warned = true;
    }
    createPrivateFolder(file.parent_path());
    const std::string_view content(reinterpret_cast<const char*>(secret.data()), secret.size());
    if (writeFileAtomically(file, content, 0600, ExistingFile::Keep)) return secret;
    // Another process made the file first: its secret is the one in use.
    return checkedSize(readFileIfExists(file).value_or(Bytes{}), size, file.string());
}

Bytes lookUpOrCreate(const std::string& account, std::size_t size, bool& warned, bool mayCreate) {
    const auto file = configFolder() / (account + ".key");
    if (auto fromFile = readFileIfExists(file)) return checkedSize(std::move(*fromFile), size, file.string());

    auto& keychain = Keychain::shared();
    if (auto item = keychain.read(kService, account))
        return checkedSize(std::move(*item), size, "the keychain item " + std::string(kService) + "/" + account);

    // A keyring that is locked, refuses or answers late reads like one without the item: making a
    // new secret then would overwrite the one in use, so callers whose data needs it refuse.
    if (!mayCreate) throw std::runtime_error("no installation secret " + account + " is provisioned");
    Bytes secret = randomBytes(size);
    // Asked after the read: the read is what finds out whether a Secret Service answers. Asked
    // again after the write: a Secret Service that stops answering during it leaves the secret
    // in memory only, and it would be gone at exit.
    if (keychain.isPersistent() && keychain.write(kService, account, secret) && keychain.isPersistent()) return secret;
    return createInKeyFile(file, std::move(secret), size, warned);
}

Bytes provide(const std::string& account, std::size_t size, bool mayCreate = true) {
    auto& cache = SecretCache::instance();
    std::lock_guard lock(cache.mutex);
    const auto found = cache.secrets.find(account);
    if (found != cache.secrets.end()) return found->second;
    Bytes secret = lookUpOrCreate(account, size, cache.warnedAboutKeyFiles, mayCreate);
    cache.secrets.emplace(account, secret);
    return secret;
}

}  // namespace

Bytes InstallSecrets::databasePassphrase(IfMissing ifMissing) {
    return provide("database", kDatabasePassphraseSize, ifMissing == IfMissing::Create);
}

Bytes InstallSecrets::storeKey(IfMissing ifMissing) {
    return provide("store", kStoreKeySize, ifMissing == IfMissing::Create);
}

void InstallSecrets::resetForTesting() {
    auto& cache = SecretCache::instance();
    std::lock_guard lock(cache.mutex);
    cache.secrets.clear();

    cache.warnedAboutKeyFiles = false;
}

}  // namespace tessaly::platform
