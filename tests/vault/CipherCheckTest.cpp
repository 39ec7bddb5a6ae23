/*
 * Checks how the vault's local key pair reacts to the cipher dictionary reported by the service.
 * Each case activates a vault, stores three clips under different keys, alters the matching
 * dictionary and passes it to checkServerCipher. The outcome is read from the return value, the
 * remaining pair, the posted notification and the clips' service ids. A valid dictionary that
 * contradicts the pair discards it, while a malformed one is refused and leaves the pair alone.
 */
#include "core/Base64.h"
#include "core/plist/BinaryPlist.h"
#include "tests/support/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace tessaly {
namespace {

using nlohmann::json;
using test::drainMainQueue;
using test::NotificationRecorder;
using test::VaultTest;

// Registered during static initialisation, before the tests run; GoogleTest takes ownership of the
// pointer.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::VaultEnvironment);

const std::string kOwnClip = "11111111111111111111111111111111";
const std::string kServiceKeyClip = "22222222222222222222222222222222";
const std::string kPlainClip = "33333333333333333333333333333333";
// Has the full 64 characters; one of 63 is refused as malformed.
const std::string kServiceKeyHash(64, 'b');

// An empty key hash is stored as NULL, for a clip under no key. The service id comes from the
// hash's first character, so kOwnClip gets id-1.
void insertClip(const std::string& hash, const std::optional<std::string>& keyHash) {
    DBFetcher::sharedInstance().inDatabase([&](Database& db) {
        db.executeUpdate(
            "insert into History (content, timeStamp, file_hash, type, history_id, file_id, file_ready, local_file_ok, "
            "key_hash) values ('t', 1, ?, 'text_txt+enc', ?, 5, 1, 1, ?)",
            {hash, "id-" + hash.substr(0, 1), keyHash});
    });
}

// The clip's service id, or "detached" when it lost it.
std::string serviceIdOf(const std::string& hash) {
    std::optional<std::string> id;
    DBFetcher::sharedInstance().inDatabase(
        [&](Database& db) { id = db.stringForQuery("select history_id from History where file_hash = ?", {hash}); });
    return id.value_or("detached");
}

// The expectations are independent: a false answer can go with a kept pair (malformed input) or a
// lost one (contradiction), and a lost pair detaches the clips only if the key hash differs.
struct Case {
    const char* name;
    void (*change)(json&);  // turns the matching dictionary into the service's
    bool answer;
    bool pairKept;
    bool ownClipDetached;
    // Run around the check, for the case that signs out before it and has to sign in again before
    // the state is read.
    void (*before)() = [] {};
    void (*after)() = [] {};
};

const std::string kAnotherCipherHash = std::string(63, 'c') + "d";

class CipherCheckTest : public VaultTest {};

class ServiceDictionaryTest : public CipherCheckTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ServiceDictionaryTest, IsCheckedAgainstThePair) {
    const Case& c = GetParam();
    json service = activate("1234");
    insertClip(kOwnClip, zero().currentKeyHash());
    insertClip(kServiceKeyClip, kServiceKeyHash);
    insertClip(kPlainClip, std::nullopt);
    // Read before the check, since the pair may be gone afterwards.
    const auto keyHash = zero().currentKeyHash();
    c.change(service);
    c.before();
    // Starts after the activation, so that its posts are not counted.
    NotificationRecorder recorder({kZeroChangedNotification});

    EXPECT_EQ(zero().checkServerCipher(service), c.answer);
    drainMainQueue();
    c.after();

    EXPECT_EQ(zero().currentKeyHash(), c.pairKept ? keyHash : std::nullopt);
    EXPECT_EQ(zero().state(), c.pairKept ? ZeroStateReady : ZeroStateNone);  // the item went with the pair
    EXPECT_EQ(recorder.count(kZeroChangedNotification), c.pairKept ? 0 : 1);
    // Only clips under the discarded key can lose their service id. With the same key hash and
    // another cipher hash the key is still the right one, so the id stays.
    EXPECT_EQ(serviceIdOf(kOwnClip), c.ownClipDetached ? "detached" : "id-1");
    EXPECT_EQ(serviceIdOf(kServiceKeyClip), "id-2");
    EXPECT_EQ(serviceIdOf(kPlainClip), "id-3");
}

INSTANTIATE_TEST_SUITE_P(
    CipherCheck, ServiceDictionaryTest,
    ::testing::Values(
        Case{"matching", [](json&) {}, true, true, false},
        Case{"empty_dictionary", [](json& d) { d = json::object(); }, true, true, false},
        Case{"no_dictionary", [](json& d) { d = json(); }, true, true, false},
        Case{"no_cipher_hash", [](json& d) { d.erase("cipher_hash"); }, true, true, false},
        // the PIN was changed on another machine
        Case{"same_key_hash_another_cipher_hash", [](json& d) { d["cipher_hash"] = kAnotherCipherHash; }, false, false,
             false},
        Case{"another_key_hash", [](json& d) { d["key_hash"] = kServiceKeyHash; }, false, false, true},
        Case{"cipher_of_47_bytes",
             [](json& d) {
                 // The foreign key hash alone would discard the pair. Together with a cipher of
                 // the wrong length the dictionary is refused first, and the pair stays.
                 d["cipher"] = base64Encode(Bytes(47, 9));
                 d["key_hash"] = kServiceKeyHash;
             },
             false, true, false},
        Case{"key_hash_of_63_characters", [](json& d) { d["key_hash"] = std::string(63, 'b'); }, false, true, false},
        Case{"upper_case_cipher_hash", [](json& d) { d["cipher_hash"] = std::string(64, 'C'); }, false, true, false},
        Case{"timestamp_as_text",
             [](json& d) {
                 d["key_hash"] = kServiceKeyHash;
                 d["key_timestamp"] = "12";
             },
             false, true, false},
        Case{"logged_out", [](json& d) { d["key_hash"] = kServiceKeyHash; }, true, true, false, [] { test::signOut(); },
             [] { test::signIn("42"); }}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(CipherCheckTest, AnIncompletePairIsNeverContradicted) {
    const json service = activate("1234");
    // The stored item can be read as a property list, but it does not give a usable pair.
    auto shortKey = *encodeBinaryPlist(PlistValue(
        PlistValue::Dictionary{{"keyData", PlistValue(Bytes(111))}, {"cipherData", PlistValue(Bytes(128))}}));
    platform::Keychain::shared().write(kVaultKeychainService, test::vaultAccount("42"), shortKey);
    // A new manager has to load the pair from the keychain again, where it now finds the altered
    // item.
    ZeroManager::install(std::make_unique<ZeroManager>());
    ASSERT_EQ(zero().state(), ZeroStateNone);

    NotificationRecorder recorder({kZeroChangedNotification});
    json other = service;
    // The same change discards a complete pair in the cases above; here there is no pair to
    // compare it with, so the answer is true.
    other["key_hash"] = kServiceKeyHash;
    EXPECT_TRUE(zero().checkServerCipher(other));
    drainMainQueue();
    EXPECT_EQ(recorder.count(kZeroChangedNotification), 0);
    // The unusable item is neither removed nor rewritten by the check.
    EXPECT_EQ(platform::Keychain::shared().read(kVaultKeychainService, test::vaultAccount("42")), shortKey);
}

}  // namespace
}  // namespace tessaly
