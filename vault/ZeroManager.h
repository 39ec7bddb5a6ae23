#pragma once

#include "core/Bytes.h"
#include "core/Notifications.h"
#include "core/plist/PlistValue.h"
#include "vault/crypto/vault_crypto.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tessaly {

enum ZeroState { ZeroStateNone = 0, ZeroStateReady = 1 };

// ZERO_CHANGED (kZeroChangedNotification) is posted, no object, asynchronously on the main queue
// when the vault key was stored or wiped.
// DATA_CHANGED is posted (no object) synchronously on the unlocking thread after an unlock.
// Posted once per run (no object, on the main queue) the first time a vault key is stored while
// no Secret Service keeps it: the key is then forgotten when the program quits.
inline constexpr const char* kZeroSessionOnlyNotification = "ZERO_SESSION_ONLY";

inline constexpr const char* kVaultKeychainService = "velmora.encrypt";

// Records are immutable once made and shared: a reader that took one keeps it alive, so
// dropping or replacing the pair never frees a record that is still in use.
using VaultKeyRecord = std::shared_ptr<const ce_data>;
using VaultCipherRecord = std::shared_ptr<const ce_cipher_data>;

struct VaultKeyPair {
    VaultKeyRecord data;
    VaultCipherRecord cipher;
    bool complete() const { return data && cipher; }
};

// The holder of the account's vault key on this machine: the current pair (vault key record and
// PIN-sealed record), stored in the keychain item of the logged-in account, and the pending pair
// made for the service and not yet accepted by it. Every operation may be called from any thread.
class ZeroManager {
public:
    static ZeroManager& sharedInstance();
    // Replaces the process's holder (tests). The earlier one stays alive until exit.
    static void install(std::unique_ptr<ZeroManager> manager);

    // Starts the crypto library and loads the keychain item of the logged-in user.
    ZeroManager();
    ZeroManager(const ZeroManager&) = delete;
    ZeroManager& operator=(const ZeroManager&) = delete;

    // Ready when a user is logged in and both current records are loaded; loads the keychain
    // item first when a user is logged in and the pair is incomplete.
    ZeroState state();
    // Loads the logged-in user's keychain item into the current pair (both or nothing).
    void readKeyInfo();
    // Stores the current pair in the keychain, detaches clips under other keys, posts ZERO_CHANGED.
    void updateKeyInfo();
    // Log-out: deletes the logged-in user's keychain item, drops the current and pending pairs.
    // Posts nothing.
    void cleanKeyInfo();
    // Drops the current pair and deletes the keychain item; the pending pair stays.
    void cleanKeyDatas();

    std::optional<std::string> currentKeyHash() const;
    std::optional<std::string> currentCipherHash() const;
    // A snapshot of the current pair.
    VaultKeyPair currentPair() const;
    // The keychain account "user_<id>_key" with the login user id; nothing without one.
    std::optional<std::string> storeKey() const;
    std::optional<std::string> userId() const;

    // A new pending pair sealed under the PIN, as a key dictionary; nothing for an empty PIN.
    std::optional<nlohmann::json> generateKey(const std::string& pin);
    // A pending pair with the current key sealed under a new PIN; nothing for an empty PIN or
    // without a current key record.
    std::optional<nlohmann::json> modifyKeyWithPwd(const std::string& pin);
    // Promotes a complete pending pair to the current pair and stores it; nothing otherwise.
    void makeKeyAvailable();
    static nlohmann::json dictFromCEData(const ce_data& data, const ce_cipher_data& cipher);

    // Opens the service's sealed key with the PIN and makes the service's pair current (keychain,
    // clip re-marking, ZERO_CHANGED, then DATA_CHANGED on this thread). False, changing nothing,
    // for no PIN, a wrong PIN or a dictionary that is not a well-formed key dictionary.
    bool decryptKey(const std::optional<std::string>& pin, const nlohmann::json& cipherDict);
    // False when the service's hashes contradict the current pair, which is then dropped (and,
    // for another key hash, the clips of other keys detached), with ZERO_CHANGED. Also false,
    // changing nothing, for a malformed dictionary. True otherwise, also for {} or a dictionary
    // without both hashes.
    bool checkServerCipher(const nlohmann::json& cipherDict);

    // Base64 of the text's UTF-8 bytes in the encrypted buffer format; nothing without a text
    // or a complete current pair.
    std::optional<std::string> encryptDataToBase64String(const std::optional<std::string>& text);
    // Nothing without a text, a complete current pair, on failure or for a result that is not UTF-8.
    std::optional<std::string> decryptBase64String(const std::optional<std::string>& text);
    std::optional<Bytes> encryptData(const std::optional<Bytes>& bytes);
    std::optional<Bytes> decryptData(const std::optional<Bytes>& bytes);
    // With the given key record; nothing without bytes, without a current key record, or on failure.
    std::optional<Bytes> encryptData(const std::optional<Bytes>& bytes, const VaultKeyRecord& key);
    std::optional<Bytes> decryptData(const std::optional<Bytes>& bytes, const VaultKeyRecord& key);
    // The key in use is held for the whole file, even when the pair is dropped meanwhile.
    bool encryptFileFrom(const std::string& source, const std::string& destination);
    bool decryptFileFrom(const std::string& source, const std::string& destination);

    // The PIN key: BLAKE2b-256 of the PIN's UTF-8 bytes.
    static Bytes hashPwd(const std::string& pin);
    static std::string hashPwdWithBase64(const std::string& pin);
    // A sealed box to the 32-byte public key; nothing for another key size or on failure.
    static std::optional<Bytes> encryptDataWithSealedPublicKey(const Bytes& bytes, const Bytes& publicKey);
    // The request signature with the provisioned request-signing key (RequestSigningKey);
    // nothing while none is provisioned.
    static std::optional<std::string> sign(std::int64_t timestamp, const std::optional<Bytes>& data);

    // Property-list and keychain helpers.
    static std::optional<PlistValue::Dictionary> dictionaryWithPlistData(const Bytes& bytes);
    static std::optional<Bytes> plistDataDict(const PlistValue::Dictionary& dictionary);
    static std::optional<Bytes> passwordDataForService(const std::string& service, const std::string& account);
    static bool setPasswordData(const Bytes& data, const std::string& service, const std::string& account);
    static bool deletePasswordForService(const std::string& service, const std::string& account);

private:
    void replaceCurrent(VaultKeyPair pair);
    // Seals the key record under the PIN as the new pending pair; answers its key dictionary.
    std::optional<nlohmann::json> makePending(VaultKeyRecord data, const std::string& pin);
    void tellOnceWhenSessionOnly();

    mutable std::mutex mutex_;  // guards the two pairs; nothing else is done while holding it
    VaultKeyPair current_;
    VaultKeyPair pending_;
};

// Fills the clip store's VaultPort with the shared holder: from then on a log-out wipes the
// user's key item, and merged service clips are decrypted with the current key. Start-up calls it.
void connectVaultToStore();

}  // namespace tessaly
