// What the four key requests put on the wire: the login token behind the common query, the
// vault's hashes while a key is loaded, and compact JSON bodies with the members the service reads.
#include "core/Base64.h"
#include "core/Hash.h"
#include "store/settings/ClipUserDefaults.h"
#include "tests/support/VaultTestSupport.h"
#include "vault/endpoints/ZeroKeyRequestManagers.h"

#include <sodium.h>

namespace tessaly::test {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new VaultEnvironment);

// A request without a body gives JSON null, so a comparison with an expected object fails cleanly.
// Malformed JSON throws and fails the test.
nlohmann::json bodyOf(const service::RequestManager& request) {
    const auto& body = request.httpBodyData();
    if (!body) return nullptr;
    return nlohmann::json::parse(body->begin(), body->end());
}

class VaultKeyRequestsTest : public VaultTest {
protected:
    void TearDown() override {
        // One test stores this key, and leaving it would make a later reset request seal its
        // password where none is expected.
        ClipUserDefaults::removeObjectForKey("server_public_key");
        VaultTest::TearDown();
    }
};

TEST_F(VaultKeyRequestsTest, EveryRequestCarriesTheTokenAndTheHashesOfALoadedKey) {
    signIn("42");  // the token "token-42"
    // Built before activate(), so the vault has no hashes to add and the URL shows the query
    // without them.
    ZeroGetRequestManager get;
    EXPECT_EQ(get.httpMethod(), "GET");
    const std::string bare = get.combinURL();
    EXPECT_TRUE(bare.ends_with("&user_token=token-42")) << bare;
    EXPECT_EQ(bare.find("key_hash="), std::string::npos) << "no key during activation";

    activate("1234");
    for (const std::string& url : {ZeroGetRequestManager().combinURL(), ZeroPushRequestManager().combinURL(),
                                   ZeroModifyRequestManager().combinURL(), ZeroRevertRequestManager().combinURL()}) {
        // value() throws when the vault has no hash, so a missing key fails the test instead of
        // reducing the search to the bare parameter name.
        EXPECT_NE(url.find("&key_hash=" + zero().currentKeyHash().value()), std::string::npos) << url;
        EXPECT_NE(url.find("&cipher_hash=" + zero().currentCipherHash().value()), std::string::npos) << url;
        EXPECT_TRUE(url.ends_with("&user_token=token-42")) << url;
    }
    EXPECT_TRUE(
        ZeroRevertRequestManager().combinURL().starts_with(ZeroRevertRequestManager::baseURL() + "/revert_key/?"));
    EXPECT_EQ(ZeroPushRequestManager().httpMethod(), "PUT");
    EXPECT_EQ(ZeroModifyRequestManager().httpMethod(), "POST");
}

TEST_F(VaultKeyRequestsTest, ATokenWithReservedCharactersIsFormEncoded) {
    platform::Keychain::shared().write("velmora.login", "loginUserToken", toBytes("a&b=c d"));
    // A new manager is installed after the token is written, so that the request below sees this
    // token and not one loaded earlier.
    ConfigureManager::install(std::make_unique<ConfigureManager>());
    // An unescaped & would end the parameter after "a". It becomes %26, the equals sign %3D and
    // the space a plus sign.
    EXPECT_TRUE(ZeroGetRequestManager().combinURL().ends_with("&user_token=a%26b%3Dc+d"));
}

TEST_F(VaultKeyRequestsTest, BodiesCarryTheKeyDictionaryAndTheirProofs) {
    activate("1234");
    // Gives the dictionary for the same key sealed under the new PIN without putting it into use:
    // the vault still reports its old cipher hash further down.
    auto changed = zero().modifyKeyWithPwd("5678");
    ASSERT_TRUE(changed);

    ZeroPushRequestManager push;
    push.key_dict = changed;
    // Builds the body from the members as they are now, so they must be set before this call.
    push.genPostData();
    EXPECT_EQ(bodyOf(push), (nlohmann::json{{"key_dict", *changed}}));
    const std::string text(push.httpBodyData()->begin(), push.httpBodyData()->end());
    EXPECT_EQ(text.find(' '), std::string::npos) << "compact JSON";

    ZeroModifyRequestManager modify;
    modify.key_dict = changed;
    modify.curPwdHashB64 = ZeroManager::hashPwdWithBase64("1234");
    modify.genPostData();
    const auto modifyBody = bodyOf(modify);
    // Compared with a newly computed hash, because the request's own member is already empty by
    // now.
    EXPECT_EQ(modifyBody["last_pwd_hash"], ZeroManager::hashPwdWithBase64("1234"));
    // Base64 turns 32 bytes into 44 characters: eleven groups of four, the last one padded.
    EXPECT_EQ(modifyBody["last_pwd_hash"].get<std::string>().size(), 44u);
    EXPECT_EQ(modifyBody["key_dict"]["key_hash"], zero().currentKeyHash().value()) << "the same key";
    EXPECT_NE(modifyBody["key_dict"]["cipher_hash"], zero().currentCipherHash().value()) << "sealed anew";
    EXPECT_TRUE(modify.curPwdHashB64.empty()) << "the proof is not kept once sent";

    // Without the service's public key the reset carries the key dictionary alone.
    ZeroRevertRequestManager bare;
    bare.key_dict = changed;
    bare.pwd = "account password";
    bare.genPostData();
    // Comparing the whole body shows that the password is not sent in some other form when it
    // cannot be sealed.
    EXPECT_EQ(bodyOf(bare), (nlohmann::json{{"key_dict", *changed}}));

    unsigned char publicKey[crypto_box_PUBLICKEYBYTES], secretKey[crypto_box_SECRETKEYBYTES];
    crypto_box_keypair(publicKey, secretKey);
    // Stored before the request is made. The test keeps the secret half, so it can open what the
    // request seals.
    ClipUserDefaults::setObject("server_public_key", Bytes(publicKey, publicKey + sizeof publicKey));
    ZeroRevertRequestManager revert;
    revert.key_dict = changed;
    revert.pwd = "account password";
    revert.genPostData();
    const auto revertBody = bodyOf(revert);
    const auto sealed = base64Decode(revertBody.value("pwd_hash_cipher", ""));
    ASSERT_TRUE(sealed);
    // 32 characters of hash text plus 48 bytes of sealed-box overhead; in base64 these 80 bytes
    // become 27 groups of four, or 108 characters.
    ASSERT_EQ(sealed->size(), 80u);
    EXPECT_EQ(revertBody["pwd_hash_cipher"].get<std::string>().size(), 108u);
    std::string opened(32, '\0');
    ASSERT_EQ(crypto_box_seal_open(reinterpret_cast<unsigned char*>(opened.data()), sealed->data(), sealed->size(),
                                   publicKey, secretKey),
              0);
    // What is sealed is the MD5 as 32 characters of text and not as 16 raw bytes, so the receiver
    // has to compare text.
    EXPECT_EQ(opened, md5String("account password"));
    EXPECT_TRUE(revert.pwd.empty()) << "the password is not kept once sealed";
}

}  // namespace
}  // namespace tessaly::test
