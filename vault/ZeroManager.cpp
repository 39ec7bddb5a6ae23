/*
 * Keeps the account's vault key in memory and in the keychain, and encrypts, decrypts and compares
 * hashes with it. A pair becomes current by loading the keychain item, by opening the service's
 * sealed copy with the PIN, or by promoting a pending pair; the last two then store it through
 * updateKeyInfo. Making a key or changing the PIN only prepares a pending pair, so
 * makeKeyAvailable has to follow once the service has accepted it. The mutex guards both pairs,
 * and readers work on shared snapshots, so a replaced record lives until its last user is done.
 */
#include "vault/ZeroManager.h"

#include "core/Base64.h"
#include "core/Replaceable.h"
#include "core/Utf8.h"
#include "core/plist/BinaryPlist.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "store/history/DBKeeper.h"
#include "store/settings/VaultPort.h"
#include "vault/KeyDictionary.h"
#include "vault/RequestSignature.h"
#include "vault/VaultAccount.h"
#include "vault/VaultKeyItem.h"
#include "vault/crypto/BufferCrypt.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tessaly {
namespace {

Replaceable<ZeroManager>& managerSlot() {
    static Replaceable<ZeroManager> slot([] { return std::make_unique<ZeroManager>(); });
    return slot;
}

const unsigned char* utf8(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Reads at most CE_CHECK_BYTES characters, so a check field without a terminating NUL is not read
// past that limit.
std::string checkText(const char* check) { return std::string(check, strnlen(check, CE_CHECK_BYTES)); }

// The clips changed (the capture's notification of the same name).

void postZeroChanged() { platform::NotificationCenter::defaultCenter().postOnMain(kZeroChangedNotification); }

}  // namespace

ZeroManager& ZeroManager::sharedInstance() { return managerSlot().get(); }
void ZeroManager::install(std::unique_ptr<ZeroManager> manager) { managerSlot().install(std::move(manager)); }

ZeroManager::ZeroManager() {
    ce_init();
    readKeyInfo();
}

// --- key state and storage ---

ZeroState ZeroManager::state() {
    if (!vaultLoggedInUserId()) return ZeroStateNone;
    // The load may find no item or a malformed one and then leaves the pair as it was, so
    // completeness is tested again below.
    if (!currentPair().complete()) readKeyInfo();
    return currentPair().complete() ? ZeroStateReady : ZeroStateNone;
}

void ZeroManager::readKeyInfo() {
    const auto account = storeKey();
    // The account name alone is not enough: the login user id can still be set during a log-out,
    // and loading then would bring the key back into memory.
    if (!account || !vaultLoggedInUserId()) return;
    const auto item = passwordDataForService(kVaultKeychainService, *account);
    if (!item || item->empty()) return;
    auto pair = decodeKeyItem(*item);
    if (!pair) {
        spdlog::warn("vault: the stored key item is not a key pair; ignored");
        return;
    }
    replaceCurrent(std::move(*pair));
}

void ZeroManager::updateKeyInfo() {
    const auto account = storeKey();
    // One snapshot serves the whole method, so the stored records and the hash given to DBKeeper
    // belong to the same key even when another thread replaces the pair meanwhile.
    const VaultKeyPair pair = currentPair();
    if (!account || !vaultLoggedInUserId() || !pair.complete()) return;
    const auto item = encodeKeyItem(*pair.data, *pair.cipher);
    // A failed write is only logged. The pair stays usable in memory, the clips are still
    // re-marked and the notification still goes out.
    if (!item || !setPasswordData(*item, kVaultKeychainService, *account))
        spdlog::warn("vault: the key could not be stored in the keychain");
    else
        tellOnceWhenSessionOnly();
    DBKeeper::setLocalOnlyWithoutKeyHash(checkText(pair.data->check));
    postZeroChanged();
}

void ZeroManager::cleanKeyInfo() {
    // storeKey() needs just the login user id, so the item can be deleted even when the user no
    // longer counts as logged in.
    if (const auto account = storeKey()) deletePasswordForService(kVaultKeychainService, *account);
    // Declared before the lock and therefore destroyed after it: the old records are let go, and
    // wiped if nobody else holds them, with the mutex already free.
    VaultKeyPair released[2];
    std::lock_guard lock(mutex_);
    released[0] = std::exchange(current_, {});
    released[1] = std::exchange(pending_, {});
}

void ZeroManager::cleanKeyDatas() {
    replaceCurrent({});
    if (const auto account = storeKey()) deletePasswordForService(kVaultKeychainService, *account);
}

std::optional<std::string> ZeroManager::currentKeyHash() const {
    const auto pair = currentPair();
    if (!pair.data) return std::nullopt;
    return checkText(pair.data->check);
}

std::optional<std::string> ZeroManager::currentCipherHash() const {
    const auto pair = currentPair();
    if (!pair.cipher) return std::nullopt;
    return checkText(pair.cipher->check);
}

VaultKeyPair ZeroManager::currentPair() const {
    std::lock_guard lock(mutex_);
    return current_;
}

std::optional<std::string> ZeroManager::storeKey() const {
    const auto id = userId();
    if (!id) return std::nullopt;
    // Login user id 42 gives the account name user_42_key.
    return "user_" + *id + "_key";
}

std::optional<std::string> ZeroManager::userId() const { return vaultLoginUserId(); }

void ZeroManager::replaceCurrent(VaultKeyPair pair) {
    VaultKeyPair released;
    {
        std::lock_guard lock(mutex_);
        released = std::exchange(current_, std::move(pair));
    }
    // `released` lets go here, outside the lock; readers holding a record keep it alive.
}

void ZeroManager::tellOnceWhenSessionOnly() {
    static std::atomic<bool> told{false};
    // Persistence is tested first, so a persistent keychain does not use up the flag. The exchange
    // then lets a single thread through, even when two store a key at once.
    if (platform::Keychain::shared().isPersistent() || told.exchange(true)) return;
    spdlog::warn("vault: no Secret Service keeps the vault key; it is kept for this session only");
    platform::NotificationCenter::defaultCenter().postOnMain(kZeroSessionOnlyNotification);
}

// --- making, changing and accepting a pair ---

std::optional<nlohmann::json> ZeroManager::generateKey(const std::string& pin) {
    if (pin.empty()) return std::nullopt;
    return makePending(adoptKeyRecord(ce_data_new()), pin);
}

std::optional<nlohmann::json> ZeroManager::modifyKeyWithPwd(const std::string& pin) {
    if (pin.empty()) return std::nullopt;
    const VaultKeyRecord current = currentPair().data;
    if (!current) return std::nullopt;
    // The whole record is copied, key and key hash included, so what was encrypted before the PIN
    // change stays readable; only the sealed record is made anew.
    return makePending(copyKeyRecord(*current), pin);
}

std::optional<nlohmann::json> ZeroManager::makePending(VaultKeyRecord data, const std::string& pin) {
    if (!data) return std::nullopt;
    // Sealing and building the dictionary happen before the lock is taken; a failure in sealing
    // leaves an earlier pending pair in place.
    VaultKeyPair pair{data, adoptCipherRecord(ce_generate_cipher(utf8(pin), pin.size(), data.get()))};
    if (!pair.complete()) return std::nullopt;
    auto dictionary = dictFromCEData(*pair.data, *pair.cipher);
    std::lock_guard lock(mutex_);
    // Overwrites any earlier pending pair, so only the most recently returned dictionary matches
    // what makeKeyAvailable will promote.
    pending_ = std::move(pair);
    return dictionary;
}

void ZeroManager::makeKeyAvailable() {
    VaultKeyPair released;
    {
        std::lock_guard lock(mutex_);
        if (!pending_.complete()) return;
        // The inner exchange empties pending_ while handing its pair over, so a second call finds
        // nothing to promote and returns early.
        released = std::exchange(current_, std::exchange(pending_, {}));
    }
    // Must run after the block above: it calls currentPair(), which locks the same non-recursive
    // mutex.
    updateKeyInfo();
}

nlohmann::json ZeroManager::dictFromCEData(const ce_data& data, const ce_cipher_data& cipher) {
    return keyDictionary(data, cipher);
}

bool ZeroManager::decryptKey(const std::optional<std::string>& pin, const nlohmann::json& cipherDict) {
    if (!pin || pin->empty()) return false;
    const auto server = parseServerCipher(cipherDict);
    if (!server) {
        spdlog::warn("vault: the service's key dictionary is malformed; not unlocked");
        return false;
    }
    auto* data = static_cast<ce_data*>(std::calloc(1, sizeof(ce_data)));
    auto* cipher = static_cast<ce_cipher_data*>(std::calloc(1, sizeof(ce_cipher_data)));
    VaultKeyPair pair{adoptKeyRecord(data), adoptCipherRecord(cipher)};
    if (!pair.complete()) return false;
    // Opens the sealed key straight into the new record. On a wrong PIN the method returns before
    // the current pair is touched, and the unfinished records are released with `pair`.
    if (ce_decrypt_key_data(utf8(*pin), pin->size(), server->sealed.data(), data->key) != 0) return false;
    data->created = server->keyTimestamp;
    // parseServerCipher has fixed the hash at 64 characters; bytes of the field beyond them stay
    // zero from calloc, which is where checkText stops.
    std::memcpy(data->check, server->keyHash.data(), server->keyHash.size());
    std::memcpy(cipher->sealed, server->sealed.data(), CE_SEALED_KEY_BYTES);
    cipher->created = server->cipherTimestamp;
    std::memcpy(cipher->check, server->cipherHash.data(), server->cipherHash.size());

    // The order matters: updateKeyInfo stores whatever pair is current, and DATA_CHANGED comes
    // last so that its observers, running on this thread, already find the new key in place.
    replaceCurrent(std::move(pair));
    updateKeyInfo();
    platform::NotificationCenter::defaultCenter().post(kDataChangedNotification);
    return true;
}

bool ZeroManager::checkServerCipher(const nlohmann::json& cipherDict) {
    if (!cipherDict.is_object() || cipherDict.empty()) return true;
    // A dictionary lacking either hash gives nothing to compare, so it does not count as a
    // contradiction.
    if (!cipherDict.contains("key_hash") || !cipherDict.contains("cipher_hash")) return true;
    const auto server = parseServerCipher(cipherDict);
    if (!server) {
        spdlog::warn("vault: the service's key dictionary is malformed; ignored");
        return false;
    }
    if (!vaultLoggedInUserId()) return true;
    const VaultKeyPair pair = currentPair();
    if (!pair.complete()) return true;
    // Three outcomes follow. Both hashes equal: the pair stays. Same key hash but another cipher
    // hash, as when the key was sealed again under a new PIN: the pair is dropped and the clips
    // keep their marks. Another key hash: the pair is dropped and the clips are re-marked against
    // the service's hash.
    const bool sameKey = checkText(pair.data->check) == server->keyHash;
    if (sameKey && checkText(pair.cipher->check) == server->cipherHash) return true;

    cleanKeyDatas();
    if (!sameKey) DBKeeper::setLocalOnlyWithoutKeyHash(server->keyHash);
    postZeroChanged();
    return false;
}

// --- encryption, hashing and signing ---

std::optional<std::string> ZeroManager::encryptDataToBase64String(const std::optional<std::string>& text) {
    if (!text || !currentPair().complete()) return std::nullopt;
    const auto encrypted = encryptData(Bytes(text->begin(), text->end()));
    if (!encrypted) return std::nullopt;
    return base64Encode(*encrypted);
}

std::optional<std::string> ZeroManager::decryptBase64String(const std::optional<std::string>& text) {
    if (!text || !currentPair().complete()) return std::nullopt;
    const auto decoded = base64Decode(*text);
    if (!decoded) return std::nullopt;
    // decryptData fetches the key again itself, so a pair dropped since the check at the top
    // simply gives nothing.
    auto plain = decryptData(*decoded);
    if (!plain) return std::nullopt;
    std::string result(plain->begin(), plain->end());
    // The text now lives in `result`, so the intermediate plaintext is wiped before its memory is
    // released.
    if (!plain->empty()) sodium_memzero(plain->data(), plain->size());
    if (!isValidUtf8(result)) return std::nullopt;
    return result;
}

std::optional<Bytes> ZeroManager::encryptData(const std::optional<Bytes>& bytes) {
    return encryptData(bytes, currentPair().data);
}

std::optional<Bytes> ZeroManager::decryptData(const std::optional<Bytes>& bytes) {
    return decryptData(bytes, currentPair().data);
}

std::optional<Bytes> ZeroManager::encryptData(const std::optional<Bytes>& bytes, const VaultKeyRecord& key) {
    // Holding a key record is not sufficient: once the current key is gone, a caller with an older
    // record is refused too. The test is made once at the start, so a call already running
    // finishes with its own key.
    if (!bytes || !key || !currentPair().data) return std::nullopt;
    return runCryptBuffer(ce_encrypt_data, *bytes, key->key);
}

std::optional<Bytes> ZeroManager::decryptData(const std::optional<Bytes>& bytes, const VaultKeyRecord& key) {
    if (!bytes || !key || !currentPair().data) return std::nullopt;
    return runCryptBuffer(ce_decrypt_data, *bytes, key->key);
}

bool ZeroManager::encryptFileFrom(const std::string& source, const std::string& destination) {
    const VaultKeyRecord key = currentPair().data;
    // The C functions take the destination first, the reverse of this method's parameter order.
    return key && ce_encrypt(destination.c_str(), source.c_str(), key->key) == 0;
}

bool ZeroManager::decryptFileFrom(const std::string& source, const std::string& destination) {
    const VaultKeyRecord key = currentPair().data;
    return key && ce_decrypt(destination.c_str(), source.c_str(), key->key) == 0;
}

Bytes ZeroManager::hashPwd(const std::string& pin) {
    unsigned char* out = nullptr;
    int length = 0;
    if (ce_hash_data(utf8(pin), pin.size(), &out, &length) != 0 || !out) return {};
    // The result code was tested above, so 0 is passed and the helper just copies, wipes and frees
    // the buffer. A failed hash reaches the caller as empty bytes, not as an error.
    auto bytes = takeCryptBuffer(0, out, static_cast<std::size_t>(length));
    return bytes.value_or(Bytes{});
}

std::string ZeroManager::hashPwdWithBase64(const std::string& pin) { return base64Encode(hashPwd(pin)); }

std::optional<Bytes> ZeroManager::encryptDataWithSealedPublicKey(const Bytes& bytes, const Bytes& publicKey) {
    if (publicKey.size() != CE_PUBLIC_KEY_BYTES) return std::nullopt;
    unsigned char* out = nullptr;
    std::size_t length = 0;
    const int result = ce_public_encrypt_sealed(bytes.data(), bytes.size(), &out, &length, publicKey.data());
    return takeCryptBuffer(result, out, length);
}

std::optional<std::string> ZeroManager::sign(std::int64_t timestamp, const std::optional<Bytes>& data) {
    auto key = RequestSigningKey::get();
    if (!key) return std::nullopt;
    auto signature = signRequest(*key, timestamp, data);
    // get() returns by value, so this wipes the local copy and leaves the installed key in place.
    sodium_memzero(key->data(), key->size());
    return signature;
}

// --- property-list and keychain helpers ---

std::optional<PlistValue::Dictionary> ZeroManager::dictionaryWithPlistData(const Bytes& bytes) {
    auto value = decodeBinaryPlist(bytes);
    if (!value || !value->dictionary()) return std::nullopt;
    return *value->dictionary();
}

std::optional<Bytes> ZeroManager::plistDataDict(const PlistValue::Dictionary& dictionary) {
    return encodeBinaryPlist(PlistValue(dictionary));
}

std::optional<Bytes> ZeroManager::passwordDataForService(const std::string& service, const std::string& account) {
    return platform::Keychain::shared().read(service, account);
}

bool ZeroManager::setPasswordData(const Bytes& data, const std::string& service, const std::string& account) {
    return platform::Keychain::shared().write(service, account, data);
}

bool ZeroManager::deletePasswordForService(const std::string& service, const std::string& account) {
    return platform::Keychain::shared().remove(service, account);
}

void connectVaultToStore() {
    // Each callback looks the holder up when it is called instead of capturing it, so a manager
    // installed later is used as well.
    VaultPort::install({
        .cleanKeyInfo = [] { ZeroManager::sharedInstance().cleanKeyInfo(); },
        .isKeyReady = [] { return ZeroManager::sharedInstance().state() == ZeroStateReady; },
        .currentKeyHash = [] { return ZeroManager::sharedInstance().currentKeyHash(); },
        .decryptBase64String =
            [](const std::string& base64) { return ZeroManager::sharedInstance().decryptBase64String(base64); },
    });
}

}  // namespace tessaly
