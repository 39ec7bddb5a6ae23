/*
 * Drives the vault key manager through making, activating, storing, unlocking and wiping a key,
 * and compares its answers with the raw keychain item, the posted notifications and the text it
 * can decrypt. A key pair is first pending, after generateKey or modifyKeyWithPwd, and becomes
 * current and stored through makeKeyAvailable. The manager, the keychain and the signed-in account
 * are shared by the whole process, so tests swap them with install and signIn. Installing a fresh
 * ZeroManager plays a restart: memory is lost, the keychain stays. Queued notifications reach a
 * NotificationRecorder only once drainMainQueue has run.
 */
#include "core/Base64.h"
#include "core/plist/BinaryPlist.h"
#include "tests/support/VaultTestSupport.h"
#include "vault/KeyDictionary.h"
#include "vault/VaultKeyItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include <sodium.h>

namespace tessaly {
namespace {

using nlohmann::json;
using test::drainMainQueue;
using test::NotificationRecorder;
using test::VaultTest;

// A successful decryptKey posts this at once on the calling thread; activating a new key does not
// post it.
constexpr const char* kDataChanged = "DATA_CHANGED";

// GoogleTest takes ownership of the environment. The variable exists so that the registration runs
// during static initialisation, before the tests start.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::VaultEnvironment);

// A keychain that counts the reads of the vault's items before handing them on.
class CountingKeychain final : public platform::Keychain {
public:
    std::optional<Bytes> read(const std::string& service, const std::string& account) override {
        // Reads for other services pass through uncounted, so the exact counts below depend on
        // vault lookups alone.
        if (service == kVaultKeychainService) ++vaultReads;
        return inner_->read(service, account);
    }
    bool write(const std::string& s, const std::string& a, const Bytes& b) override { return inner_->write(s, a, b); }
    bool remove(const std::string& s, const std::string& a) override { return inner_->remove(s, a); }
    bool isPersistent() const override { return true; }

    // Atomic, so a read made on another thread would still be counted correctly.
    std::atomic<int> vaultReads{0};

private:
    std::unique_ptr<Keychain> inner_ = platform::makeMemoryKeychain(true);
};

// Reads the keychain directly, past the manager, so a test can tell what is stored from what is
// merely in memory. The account is named explicitly, which lets it work after log-out too.
std::optional<Bytes> storedItem(const std::string& userId = "42") {
    return platform::Keychain::shared().read(kVaultKeychainService, test::vaultAccount(userId));
}

TEST_F(VaultTest, LoggedOutStateIsNoneWithoutReadingTheKeychain) {
    // Ownership goes to the installed keychain; this raw pointer is only for reading the counter
    // and must not be used once another keychain is installed at the end of the test.
    auto* keychain = new CountingKeychain;
    platform::Keychain::install(std::unique_ptr<platform::Keychain>(keychain));
    test::signOut();
    // A new manager holds no pair from an earlier account, so ZeroStateNone is its own answer.
    ZeroManager::install(std::make_unique<ZeroManager>());
    EXPECT_EQ(zero().state(), ZeroStateNone);
    EXPECT_EQ(zero().storeKey(), std::nullopt);
    EXPECT_EQ(keychain->vaultReads, 0);

    test::signIn("42");
    EXPECT_EQ(zero().state(), ZeroStateNone);
    EXPECT_EQ(keychain->vaultReads, 1);  // incomplete: every call looks again
    EXPECT_EQ(zero().state(), ZeroStateNone);
    EXPECT_EQ(keychain->vaultReads, 2);
    // Later tests must not inherit the counting keychain, so a plain one takes its place.
    platform::Keychain::install(platform::makeMemoryKeychain(true));
}

TEST_F(VaultTest, KeychainItemLoadsOnlyAsAPairOfExactLengths) {
    // A genuine pair, encoded by the production encoder, as the positive case for the handmade
    // dictionaries below.
    const auto good = [] {
        auto data = adoptKeyRecord(ce_data_new());
        auto cipher =
            adoptCipherRecord(ce_generate_cipher(reinterpret_cast<const unsigned char*>("1234"), 4, data.get()));
        return *encodeKeyItem(*data, *cipher);
    }();
    // The filler bytes form no real key, yet the 112 and 128 byte case is expected to be ready:
    // loading judges types and lengths, not contents.
    const auto dictionaryWith = [&](std::size_t keyLength, std::size_t cipherLength) {
        return *encodeBinaryPlist(PlistValue(PlistValue::Dictionary{
            {"keyData", PlistValue(Bytes(keyLength, 1))}, {"cipherData", PlistValue(Bytes(cipherLength, 2))}}));
    };
    struct Case {
        const char* name;
        Bytes item;
        ZeroState expected;
    };
    // The first two bad lengths each miss by one byte in one member while the other member is
    // right, so a single wrong length has to refuse the whole pair.
    const Case cases[] = {
        {"the stored pair", good, ZeroStateReady},
        {"keyData of 111 bytes", dictionaryWith(111, 128), ZeroStateNone},
        {"cipherData of 129 bytes", dictionaryWith(112, 129), ZeroStateNone},
        {"exact lengths", dictionaryWith(112, 128), ZeroStateReady},
        {"a property list holding an array", *encodeBinaryPlist(PlistValue(PlistValue::Array{PlistValue(Bytes(112))})),
         ZeroStateNone},
        {"no cipherData", *encodeBinaryPlist(PlistValue(PlistValue::Dictionary{{"keyData", PlistValue(Bytes(112))}})),
         ZeroStateNone},
        {"keyData as a string",
         *encodeBinaryPlist(PlistValue(PlistValue::Dictionary{{"keyData", PlistValue(std::string(112, 'k'))},
                                                              {"cipherData", PlistValue(Bytes(128))}})),
         ZeroStateNone},
        {"not a property list", toBytes("bplist00 but not really"), ZeroStateNone},
        {"empty", Bytes{}, ZeroStateNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Keychain::shared().write(kVaultKeychainService, test::vaultAccount("42"), c.item);
        // Each case overwrites the same item, and the new manager is what forces it to be read;
        // one that had already loaded a pair could answer from memory.
        ZeroManager::install(std::make_unique<ZeroManager>());
        EXPECT_EQ(zero().state(), c.expected);
    }
}

TEST_F(VaultTest, GenerateRefusesAnEmptyPinAndKeepsThePendingPair) {
    NotificationRecorder recorder({kZeroChangedNotification});
    zero().makeKeyAvailable();  // nothing pending
    drainMainQueue();
    EXPECT_EQ(recorder.count(kZeroChangedNotification), 0);
    EXPECT_EQ(zero().modifyKeyWithPwd("5678"), std::nullopt);  // no current key

    const auto pending = zero().generateKey("1234");
    ASSERT_TRUE(pending);
    // The refusal has to come before the pending pair is touched. The hash comparison below proves
    // it: the pair that becomes current is the one made with "1234".
    EXPECT_EQ(zero().generateKey(""), std::nullopt);
    EXPECT_EQ(zero().state(), ZeroStateNone);  // pending is not current
    zero().makeKeyAvailable();
    EXPECT_EQ(zero().currentKeyHash(), (*pending)["key_hash"].get<std::string>());
    // A current key exists by now, so this refusal is due to the empty PIN and not to a missing
    // key as above.
    EXPECT_EQ(zero().modifyKeyWithPwd(""), std::nullopt);
}

TEST_F(VaultTest, KeyDictionaryDescribesThePair) {
    const json dictionary = *zero().generateKey("1234");
    // The exact size catches a member added to the dictionary without a matching check here.
    EXPECT_EQ(dictionary.size(), 7u);
    EXPECT_EQ(dictionary["version"], "1.0");
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(dictionary["platform"].get<std::string>().rfind("osx_", 0), 0u);
    // 48 sealed bytes make 16 groups of three, and 16 * 4 = 64 Base64 characters without padding.
    EXPECT_EQ(dictionary["cipher"].get<std::string>().size(), 64u);
    EXPECT_TRUE(dictionary["key_timestamp"].is_number_integer());
    EXPECT_TRUE(dictionary["cipher_timestamp"].is_number_integer());
    const auto parsed = parseServerCipher(dictionary);
    ASSERT_TRUE(parsed);

    // The hashes are the ones the primitives define over the record fields.
    unsigned char key[CE_KEY_BYTES];
    // Zero means success. The PIN opens the sealed bytes, and the recovered key then feeds both
    // hash checks.
    ASSERT_EQ(ce_decrypt_key_data(reinterpret_cast<const unsigned char*>("1234"), 4, parsed->sealed.data(), key), 0);
    char check[CE_CHECK_BYTES];
    ce_key_hash(key, parsed->keyTimestamp, check);
    EXPECT_EQ(parsed->keyHash, check);
    // This hash covers the sealed bytes and their timestamp as well as the key, so sealing the
    // same key under another PIN changes it while key_hash stays.
    ce_cipher_hash(key, parsed->sealed.data(), parsed->cipherTimestamp, check);
    EXPECT_EQ(parsed->cipherHash, check);
}

TEST_F(VaultTest, ActivateChangePinAndRestartKeepTheKey) {
    NotificationRecorder recorder({kZeroChangedNotification, kDataChanged});
    const json first = test::VaultTest::activate("1234");
    EXPECT_EQ(zero().state(), ZeroStateReady);
    // No drain happens here, so the count relies on activate having emptied the main queue
    // already.
    EXPECT_EQ(recorder.count(kZeroChangedNotification), 1);
    EXPECT_EQ(recorder.count(kDataChanged), 0);
    const auto ciphertext = zero().encryptDataToBase64String("剪贴板 clip");
    ASSERT_TRUE(ciphertext);

    // The keychain item is the binary property list of the two stored records.
    const auto item = storedItem();
    ASSERT_TRUE(item);
    const auto dictionary = ZeroManager::dictionaryWithPlistData(*item);
    ASSERT_TRUE(dictionary);
    const Bytes* keyData = dictionary->at("keyData").data();
    ASSERT_TRUE(keyData && keyData->size() == 112u);
    // The hash text starts at byte 40 of the record. Its 64 digits end at byte 104, within the
    // 112, and building the string from a pointer needs the zero byte that follows them.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(keyData->data()) + 40), first["key_hash"].get<std::string>());
    EXPECT_EQ(dictionary->at("cipherData").data()->size(), 128u);

    // Only the sealing changes with the PIN: the key, its hash and its timestamp stay, which is
    // why text encrypted earlier can still be opened.
    const json changed = *zero().modifyKeyWithPwd("5678");
    EXPECT_EQ(changed["key_hash"], first["key_hash"]);
    EXPECT_EQ(changed["key_timestamp"], first["key_timestamp"]);
    EXPECT_NE(changed["cipher_hash"], first["cipher_hash"]);
    EXPECT_EQ(zero().currentCipherHash(), first["cipher_hash"].get<std::string>());  // not accepted yet
    zero().makeKeyAvailable();
    drainMainQueue();
    EXPECT_EQ(recorder.count(kZeroChangedNotification), 2);
    EXPECT_EQ(zero().currentKeyHash(), first["key_hash"].get<std::string>());
    EXPECT_EQ(zero().currentCipherHash(), changed["cipher_hash"].get<std::string>());
    EXPECT_EQ(zero().decryptBase64String(ciphertext), "剪贴板 clip");

    // A restart reads the changed pair back from the keychain.
    ZeroManager::install(std::make_unique<ZeroManager>());
    EXPECT_EQ(zero().state(), ZeroStateReady);
    EXPECT_EQ(zero().currentCipherHash(), changed["cipher_hash"].get<std::string>());
    EXPECT_EQ(zero().decryptBase64String(ciphertext), "剪贴板 clip");

    // The new PIN opens the sealed key the service now holds; the old one does not.
    ZeroManager::install(std::make_unique<ZeroManager>());
    // With the key data cleared, the decryption at the end can succeed only through the key that
    // decryptKey recovers, not through one loaded earlier.
    zero().cleanKeyDatas();
    EXPECT_FALSE(zero().decryptKey("1234", changed));
    EXPECT_TRUE(zero().decryptKey("5678", changed));
    EXPECT_EQ(zero().decryptBase64String(ciphertext), "剪贴板 clip");
}

TEST_F(VaultTest, EachAccountHasItsOwnItem) {
    test::VaultTest::activate("1234");
    test::signIn("7");
    // Without a new manager the pair of account 42 would still be in memory when account 7 asks.
    ZeroManager::install(std::make_unique<ZeroManager>());
    EXPECT_EQ(zero().state(), ZeroStateNone);
    EXPECT_EQ(zero().storeKey(), "user_7_key");
    test::signIn("42");
    // The same manager serves both accounts here. It found no pair for account 7, so it looks
    // again and finds the item of account 42.
    EXPECT_EQ(zero().state(), ZeroStateReady);
}

TEST_F(VaultTest, CleanKeyInfoDropsBothPairsAndTheItemWithoutPosting) {
    test::VaultTest::activate("1234");
    // Leaves a pending pair beside the current one, so that the clean-up has both to drop.
    zero().generateKey("5678");
    // Created after the activation, whose own notification would otherwise spoil the zero counts.
    NotificationRecorder recorder({kZeroChangedNotification, kDataChanged});
    zero().cleanKeyInfo();
    drainMainQueue();
    EXPECT_EQ(storedItem(), std::nullopt);
    EXPECT_EQ(zero().currentKeyHash(), std::nullopt);
    EXPECT_EQ(zero().state(), ZeroStateNone);
    zero().makeKeyAvailable();  // the pending pair went too
    EXPECT_EQ(zero().state(), ZeroStateNone);
    EXPECT_EQ(recorder.count(kZeroChangedNotification), 0);
    EXPECT_EQ(recorder.count(kDataChanged), 0);
}

TEST_F(VaultTest, WithoutASecretServiceTheUserIsToldOnceThatTheKeyLastsForTheRun) {
    // The argument false makes a keychain that does not outlast the process, the condition for the
    // session-only notice.
    platform::Keychain::install(platform::makeMemoryKeychain(false));
    test::signIn("42");
    NotificationRecorder recorder({kZeroSessionOnlyNotification});
    test::VaultTest::activate("1234");
    // A second activation in the same run, with another PIN, must not repeat the notice; the count
    // stays at 1.
    test::VaultTest::activate("5678");
    EXPECT_EQ(zero().state(), ZeroStateReady);
    EXPECT_EQ(recorder.count(kZeroSessionOnlyNotification), 1);
    // Puts a persistent keychain back for the tests that follow.
    platform::Keychain::install(platform::makeMemoryKeychain(true));
    test::signIn("42");
}

TEST_F(VaultTest, LogOutWipesTheUsersKeyItem) {
    test::VaultTest::activate("1234");
    // Clearing the token is the whole log-out here. The test calls no clean-up itself, so the wipe
    // has to follow from this change.
    ConfigureManager::sharedInstance().setLoginUserToken(std::nullopt);
    // Anything the log-out put on the main queue has to run before the checks.
    drainMainQueue();
    EXPECT_EQ(storedItem(), std::nullopt);
    EXPECT_EQ(zero().currentKeyHash(), std::nullopt);
    EXPECT_EQ(zero().state(), ZeroStateNone);
}

TEST_F(VaultTest, UnlockWithTheRightAndTheWrongPin) {
    const json service = *zero().generateKey("1234");  // made on another machine
    // The generated pair was only pending and never stored, so replacing the manager discards it
    // and leaves just the dictionary, as if it had come from the service.
    ZeroManager::install(std::make_unique<ZeroManager>());
    NotificationRecorder recorder({kZeroChangedNotification, kDataChanged});

    json wrongLength = service;
    // 47 bytes also encode to 64 Base64 characters, one of them padding, so only the decoded
    // length gives this case away.
    wrongLength["cipher"] = base64Encode(Bytes(47, 0));
    struct Case {
        const char* name;
        std::optional<std::string> pin;
        json dictionary;
    };
    const Case refused[] = {
        {"wrong PIN", "4321", service},
        {"no PIN", std::nullopt, service},
        {"no dictionary", "1234", json()},
        {"47-byte cipher", "1234", wrongLength},
    };
    // All cases share one manager, so a refusal that left a key, an item or a notification behind
    // would show in its own checks or in those of a later case.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(zero().decryptKey(c.pin, c.dictionary));
        drainMainQueue();
        EXPECT_EQ(zero().state(), ZeroStateNone);
        EXPECT_EQ(storedItem(), std::nullopt);
        EXPECT_EQ(recorder.count(kDataChanged), 0);
        EXPECT_EQ(recorder.count(kZeroChangedNotification), 0);
    }

    // Earlier refusals do not lock the manager: the right PIN still works after four failed
    // attempts.
    EXPECT_TRUE(zero().decryptKey("1234", service));
    EXPECT_EQ(recorder.count(kDataChanged), 1);              // on this thread, at once
    EXPECT_EQ(recorder.count(kZeroChangedNotification), 0);  // queued on the main queue
    drainMainQueue();
    EXPECT_EQ(recorder.count(kZeroChangedNotification), 1);
    EXPECT_EQ(zero().state(), ZeroStateReady);
    EXPECT_EQ(zero().currentKeyHash(), service["key_hash"].get<std::string>());
    EXPECT_EQ(zero().currentCipherHash(), service["cipher_hash"].get<std::string>());
    // Unlocking also stores the pair, so the next start needs no PIN.
    EXPECT_TRUE(storedItem());
}

TEST_F(VaultTest, TextDecryptionAnswersNothingItCannotOpen) {
    test::VaultTest::activate("1234");
    const auto own = zero().encryptDataToBase64String("hello");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->size() % 4, 0u);

    // Characters outside the alphabet (line breaks, spaces) are skipped.
    std::string wrapped = *own;
    // Position 10 is inserted first, so it still counts characters of the original text. Both 10
    // and 3 lie inside a group of four, so the decoder has to carry a half-read group across the
    // skipped characters.
    wrapped.insert(10, "\r\n");
    wrapped.insert(3, " ");
    EXPECT_EQ(zero().decryptBase64String(wrapped), "hello");

    // 0xE9 opens a three-byte UTF-8 sequence, but the data ends there. The bytes decrypt correctly
    // and fail only as text.
    const Bytes latin1{0x63, 0x61, 0x66, 0xE9};  // "café" in Latin-1: not UTF-8
    const auto notText = base64Encode(*zero().encryptData(latin1));

    auto otherKey = adoptKeyRecord(ce_data_new());
    const auto underOtherKey = base64Encode(*zero().encryptData(toBytes("hello"), otherKey));
    // The round trip under its own key shows that the ciphertext is intact, so its refusal below
    // comes from the key alone.
    EXPECT_EQ(zero().decryptData(base64Decode(underOtherKey), otherKey), toBytes("hello"));

    // In turn: a foreign key, bytes that are not UTF-8, empty text, text made only of skipped
    // characters, and no text at all. The answer is the same for each.
    for (const std::optional<std::string>& text :
         {std::optional<std::string>(underOtherKey), std::optional<std::string>(notText),
          std::optional<std::string>(""), std::optional<std::string>("!!!!"), std::optional<std::string>()}) {
        EXPECT_EQ(zero().decryptBase64String(text), std::nullopt) << text.value_or("(none)");
    }

    zero().cleanKeyDatas();
    EXPECT_EQ(zero().encryptDataToBase64String("hello"), std::nullopt);
    EXPECT_EQ(zero().decryptBase64String(own), std::nullopt);
    EXPECT_EQ(zero().encryptData(toBytes("x"), otherKey), std::nullopt);  // no current key record
}

// Needs no fixture: the functions under test are static and use neither an account nor a keychain.
TEST(VaultHashes, PinKeyAndSealedBox) {
    // BLAKE2b-256 of "1234", no key (hashlib.blake2b(b"1234", digest_size=32)).
    const Bytes pinKey = ZeroManager::hashPwd("1234");
    ASSERT_EQ(pinKey.size(), 32u);
    // Two digits for each of the 32 bytes, plus the terminating zero.
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, pinKey.data(), pinKey.size());
    EXPECT_STREQ(hex, "bf1003cd5c1336387f7e4eebf72a3d9cd4fa8ab5be19825bc0e3ecd8ce1cd140");
    EXPECT_EQ(ZeroManager::hashPwdWithBase64("1234"), base64Encode(pinKey));
    // 32 bytes fill 11 groups of three, the last one padded: 11 * 4 = 44.
    EXPECT_EQ(ZeroManager::hashPwdWithBase64("1234").size(), 44u);

    unsigned char publicKey[crypto_box_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_box_SECRETKEYBYTES];
    // The test plays the service and keeps the secret key, which the sealing side never sees.
    crypto_box_keypair(publicKey, secretKey);
    const Bytes message = toBytes("sealed to the service");
    const auto sealed = ZeroManager::encryptDataWithSealedPublicKey(message, Bytes(publicKey, publicKey + 32));
    ASSERT_TRUE(sealed);
    // A sealed box adds 48 bytes: a 32-byte one-time public key and a 16-byte authentication tag.
    ASSERT_EQ(sealed->size(), message.size() + 48);
    Bytes opened(message.size());
    EXPECT_EQ(crypto_box_seal_open(opened.data(), sealed->data(), sealed->size(), publicKey, secretKey), 0);
    EXPECT_EQ(opened, message);
    // A public key one byte short is refused before libsodium, which takes a bare pointer, could
    // read past its end.
    EXPECT_EQ(ZeroManager::encryptDataWithSealedPublicKey(message, Bytes(31, 1)), std::nullopt);
}

}  // namespace
}  // namespace tessaly
