/*
 * Encrypts messages of several lengths to a public key and opens them with libsodium itself, which
 * holds the output to the library's sealed-box format. The matching secret key must give the
 * message back and another pair must fail. Encrypting the same message twice must give different
 * bytes.
 */
#include "CryptTestSupport.h"

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

TEST(SealedBox, OpensWithTheRecipientsSecretKeyOnly) {
    ce_init();
    unsigned char publicKey[crypto_box_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_box_SECRETKEYBYTES];
    ASSERT_EQ(crypto_box_keypair(publicKey, secretKey), 0);
    unsigned char otherPublic[crypto_box_PUBLICKEYBYTES];
    unsigned char otherSecret[crypto_box_SECRETKEYBYTES];
    ASSERT_EQ(crypto_box_keypair(otherPublic, otherSecret), 0);

    for (size_t n : {size_t{0}, size_t{1}, size_t{32}, size_t{5000}}) {
        SCOPED_TRACE(n);
        const ByteVector message = randomBytes(n);
        unsigned char* box = nullptr;
        size_t boxLen = 0;
        ASSERT_EQ(ce_public_encrypt_sealed(message.data(), message.size(), &box, &boxLen, publicKey), 0);
        // The overhead is a 32-byte ephemeral public key and a 16-byte authenticator, so an empty
        // message still gives 48 bytes.
        ASSERT_EQ(boxLen, n + 48);

        // The spare byte provides a real output buffer for the empty message; resize() removes it
        // before the comparison.
        ByteVector opened(n + 1);
        EXPECT_EQ(crypto_box_seal_open(opened.data(), box, boxLen, publicKey, secretKey), 0);
        opened.resize(n);
        EXPECT_EQ(opened, message);
        EXPECT_NE(crypto_box_seal_open(opened.data(), box, boxLen, otherPublic, otherSecret), 0);

        unsigned char* again = nullptr;
        size_t againLen = 0;
        ASSERT_EQ(ce_public_encrypt_sealed(message.data(), message.size(), &again, &againLen, publicKey), 0);
        EXPECT_NE(ByteVector(box, box + boxLen), ByteVector(again, again + againLen)) << "fresh ephemeral key";
        // Both results are allocated for the caller, who releases them with free().
        free(again);
        free(box);
    }
}

}  // namespace
}  // namespace tessaly::test
