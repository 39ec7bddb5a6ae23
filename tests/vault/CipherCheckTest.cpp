#include "tests/support/VaultTestSupport.h"
#include "core/plist/BinaryPlist.h"
#include "core/Base64.h"

#include <gtest/gtest.h>

#include <functional>

namespace tessaly {
namespace {

using nlohmann::json;
using test::drainMainQueue;
using test::NotificationRecorder;
using test::VaultTest;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::VaultEnvironment);

const std::string kOwnClip = "11111111111111111111111111111111";
const std::string kServiceKeyClip = "22222222222222222222222222222222";
const std::string kPlainClip = "33333333333333333333333333333333";
const std::string kServiceKeyHash(64, 'b');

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

struct Case {
    const char* name;
    std::function<void(json&)> change;  // turns the matching dictionary into the service's
    bool answer;
    bool pairKept;
    bool ownClipDetached;
    std::function<void()> before = [] {};
    std::function<void()> after = [] {};
};

class CipherCheckTest : public VaultTest {};

TEST_F(CipherCheckTest, ServiceDictionaries) {
    const auto anotherHash = std::string(63, 'c') + "d";
    const Case cases[] = {
        {"matching", [](json&) {}, true, true, false},
        {"empty dictionary", [](json& d) { d = json::object(); }, true, true, false},
        {"no dictionary", [](json& d) { d = json(); }, true, true, false},
        {"no cipher hash", [](json& d) { d.erase("cipher_hash"); }, true, true, false},
        {"same key hash, another cipher hash (PIN changed elsewhere)",
         [&](json& d) { d["cipher_hash"] = anotherHash; }, false, false, false},
        {"another key hash", [](json& d) { d["key_hash"] = kServiceKeyHash; }, false, false, true},
        {"47-byte cipher", [](json& d) { d["cipher"] = base64Encode(Bytes(47, 9)); d["key_hash"] = kServiceKeyHash; },
         false, true, false},
        {"63-character key hash", [](json& d) { d["key_hash"] = std::string(63, 'b'); }, false, true, false},
        {"upper-case cipher hash", [&](json& d) { d["cipher_hash"] = std::string(64, 'C'); }, false, true, false},
        {"timestamp as text", [](json& d) { d["key_hash"] = kServiceKeyHash; d["key_timestamp"] = "12"; }, false, true,
         false},
        {"logged out", [](json& d) { d["key_hash"] = kServiceKeyHash; }, true, true, false, [] { test::signOut(); },
         [] { test::signIn("42"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        json service = activate("1234");
        insertClip(kOwnClip, zero().currentKeyHash());
        insertClip(kServiceKeyClip, kServiceKeyHash);
        insertClip(kPlainClip, std::nullopt);
        const auto keyHash = zero().currentKeyHash();
        c.change(service);
        c.before();
        NotificationRecorder recorder({kZeroChangedNotification});

        EXPECT_EQ(zero().checkServerCipher(service), c.answer);
        drainMainQueue();
        c.after();

        EXPECT_EQ(zero().currentKeyHash(), c.pairKept ? keyHash : std::nullopt);
        EXPECT_EQ(zero().state(), c.pairKept ? ZeroStateReady : ZeroStateNone);  // the item went with the pair
        EXPECT_EQ(recorder.count(kZeroChangedNotification), c.pairKept ? 0 : 1);
        EXPECT_EQ(serviceIdOf(kOwnClip), c.ownClipDetached ? "detached" : "id-1");
        EXPECT_EQ(serviceIdOf(kServiceKeyClip), "id-2");
        EXPECT_EQ(serviceIdOf(kPlainClip), "id-3");
    }
}

TEST_F(CipherCheckTest, AnIncompletePairIsNeverContradicted) {
    const json service = activate("1234");
    auto shortKey = *encodeBinaryPlist(PlistValue(
        PlistValue::Dictionary{{"keyData", PlistValue(Bytes(111))}, {"cipherData", PlistValue(Bytes(128))}}));
    platform::Keychain::shared().write(kVaultKeychainService, test::vaultAccount("42"), shortKey);
    ZeroManager::install(std::make_unique<ZeroManager>());
    ASSERT_EQ(zero().state(), ZeroStateNone);

    NotificationRecorder recorder({kZeroChangedNotification});
    json other = service;
    other["key_hash"] = kServiceKeyHash;
    EXPECT_TRUE(zero().checkServerCipher(other));
    drainMainQueue();
    EXPECT_EQ(recorder.count(kZeroChangedNotification), 0);
    EXPECT_EQ(platform::Keychain::shared().read(kVaultKeychainService, test::vaultAccount("42")), shortKey);
}

}  // namespace
}  // namespace tessaly
