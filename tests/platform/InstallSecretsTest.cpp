/*
 * Checks where the database passphrase and the store key are found and where new ones are kept. A
 * key file comes first, then a keychain item; failing both, a secret is created and put in the
 * keychain if that is persistent, or in an owner-only file if not. Each test has its own
 * configuration folder and installs its own keychain, so cases share neither files nor items.
 * resetForTesting() plays the part of a program restart: a secret asked for after it has to come
 * from storage.
 */
#include "platform/InstallSecrets.h"
#include "platform/Keychain.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <thread>

using namespace tessaly;
using namespace tessaly::platform;

namespace {

// Must equal the service name that InstallSecrets uses, or the items written here would not be
// found. The item names are "database" and "store".
constexpr const char* kService = "tessaly.install";

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Keeps the permission bits and drops the file type, which st_mode holds as well.
    return info.st_mode & 0777;
}

class InstallSecretsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        InstallSecrets::resetForTesting();
    }
    // Keeps a secret obtained in this test from reaching the next one.
    void TearDown() override { InstallSecrets::resetForTesting(); }

    // The flag sets whether the keychain claims to keep items beyond this run, which decides where
    // new secrets go. The reference is to the keychain just installed, so ask shared() again after
    // another install.
    Keychain& useKeychain(bool persistent) {
        Keychain::install(makeMemoryKeychain(persistent));
        return Keychain::shared();
    }
    void writeKeyFile(const std::string& name, const Bytes& content) {
        std::filesystem::create_directories(folder());
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before InstallSecrets reads it.
        std::ofstream(folder() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
    std::filesystem::path folder() const { return config.path() / "Tessaly"; }

    TempFolder config;
};

}  // namespace

TEST_F(InstallSecretsTest, AKeyFileWinsOverTheKeychain) {
    auto& keychain = useKeychain(true);
    // The fill bytes 1, 2 and 3 show which source an answer came from.
    keychain.write(kService, "database", Bytes(InstallSecrets::kDatabasePassphraseSize, 1));
    keychain.write(kService, "store", Bytes(InstallSecrets::kStoreKeySize, 1));
    writeKeyFile("database.key", Bytes(InstallSecrets::kDatabasePassphraseSize, 2));
    writeKeyFile("store.key", Bytes(InstallSecrets::kStoreKeySize, 3));

    EXPECT_EQ(InstallSecrets::databasePassphrase(), Bytes(InstallSecrets::kDatabasePassphraseSize, 2));
    EXPECT_EQ(InstallSecrets::storeKey(), Bytes(InstallSecrets::kStoreKeySize, 3));
}

TEST_F(InstallSecretsTest, AKeychainItemIsUsedWhenNoKeyFileExists) {
    auto& keychain = useKeychain(true);
    const Bytes provisioned(InstallSecrets::kStoreKeySize, 7);
    keychain.write(kService, "store", provisioned);
    EXPECT_EQ(InstallSecrets::storeKey(), provisioned);
    // An item found in the keychain must not be copied into a file as well.
    EXPECT_FALSE(std::filesystem::exists(folder() / "store.key"));
}

TEST_F(InstallSecretsTest, CreatedOnceInAPersistentKeychain) {
    auto& keychain = useKeychain(true);
    const Bytes passphrase = InstallSecrets::databasePassphrase();
    const Bytes key = InstallSecrets::storeKey();
    EXPECT_EQ(passphrase.size(), InstallSecrets::kDatabasePassphraseSize);
    EXPECT_EQ(key.size(), InstallSecrets::kStoreKeySize);
    EXPECT_NE(passphrase, Bytes(passphrase.size(), 0));
    EXPECT_EQ(keychain.read(kService, "database"), passphrase);
    EXPECT_EQ(keychain.read(kService, "store"), key);
    EXPECT_FALSE(std::filesystem::exists(folder() / "database.key"));
    EXPECT_FALSE(std::filesystem::exists(folder() / "store.key"));

    // This first repeat is within the same run; after the reset, the values must be read back from
    // the keychain.
    EXPECT_EQ(InstallSecrets::databasePassphrase(), passphrase);
    InstallSecrets::resetForTesting();
    EXPECT_EQ(InstallSecrets::databasePassphrase(), passphrase);
    EXPECT_EQ(InstallSecrets::storeKey(), key);
}

TEST_F(InstallSecretsTest, CreatedOnceInPrivateKeyFilesWithoutAPersistentKeychain) {
    auto& keychain = useKeychain(false);
    const Bytes passphrase = InstallSecrets::databasePassphrase();
    const Bytes key = InstallSecrets::storeKey();
    // A keychain that is not persistent must not receive even a copy.
    EXPECT_FALSE(keychain.read(kService, "database"));
    EXPECT_FALSE(keychain.read(kService, "store"));
    EXPECT_EQ(std::filesystem::file_size(folder() / "database.key"), InstallSecrets::kDatabasePassphraseSize);
    EXPECT_EQ(std::filesystem::file_size(folder() / "store.key"), InstallSecrets::kStoreKeySize);
    // The folder and both files are open to their owner only.
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(folder() / "database.key"), 0600u);
    EXPECT_EQ(modeOf(folder() / "store.key"), 0600u);

    // The next run (a new keychain that does answer) keeps using the files.
    useKeychain(true);
    InstallSecrets::resetForTesting();
    EXPECT_EQ(InstallSecrets::databasePassphrase(), passphrase);
    EXPECT_EQ(InstallSecrets::storeKey(), key);
    // Secrets read from files are not moved into the keychain that has now become available.
    EXPECT_FALSE(Keychain::shared().read(kService, "database"));
}

TEST_F(InstallSecretsTest, ADamagedSecretIsRefusedAndLeftAlone) {
    useKeychain(true);
    // Five bytes is not the length of a store key, so the file counts as damaged. It must stay as
    // it is, because a new key could not decrypt anything stored under the old one.
    writeKeyFile("store.key", Bytes(5, 9));
    EXPECT_THROW(InstallSecrets::storeKey(), std::runtime_error);
    EXPECT_EQ(std::filesystem::file_size(folder() / "store.key"), 5u);

    // The same rule for the other source: there is no database.key here, so the keychain item is
    // the one examined.
    Keychain::shared().write(kService, "database", Bytes(10, 1));
    EXPECT_THROW(InstallSecrets::databasePassphrase(), std::runtime_error);
    EXPECT_EQ(Keychain::shared().read(kService, "database"), Bytes(10, 1));
}

// A Secret Service that stops answering during the write: the keychain keeps the item in memory
// for this run only, and says so only afterwards.
class KeychainLostDuringWrite final : public Keychain {
public:
    std::optional<Bytes> read(const std::string&, const std::string&) override { return std::nullopt; }
    // Reports success while losing persistence, so a caller that checks isPersistent() only before
    // the write would miss the change.
    bool write(const std::string&, const std::string&, const Bytes&) override {
        persistent_ = false;
        return true;
    }
    bool remove(const std::string&, const std::string&) override { return false; }
    bool isPersistent() const override { return persistent_; }

private:
    bool persistent_ = true;
};

TEST_F(InstallSecretsTest, ASecretKeptOnlyInMemoryByTheWriteGoesToAKeyFile) {
    Keychain::install(std::make_unique<KeychainLostDuringWrite>());
    const Bytes passphrase = InstallSecrets::databasePassphrase();
    ASSERT_TRUE(std::filesystem::exists(folder() / "database.key"));
    InstallSecrets::resetForTesting();
    // read() of this keychain finds nothing, so an equal passphrase after the reset can only come
    // from the key file.
    EXPECT_EQ(InstallSecrets::databasePassphrase(), passphrase);
}

TEST_F(InstallSecretsTest, ThreadsAskingAtOnceGetOneSecret) {
    useKeychain(false);
    // Sized before the threads start, so the references to its slots stay valid and each thread
    // writes only its own.
    std::vector<Bytes> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = InstallSecrets::storeKey(); });
    for (auto& thread : threads) thread.join();
    // Without a common first result, some threads would hold a key that differs from the one in
    // the file.
    for (const auto& secret : seen) EXPECT_EQ(secret, seen.front());
}
