/*
 * Encrypts and decrypts whole buffers through the ce_ functions and checks sizes, round trips and
 * refusals. Two helpers wrap the C calls, copy the result into a ByteVector and free the returned
 * buffer. A sealed buffer is a 24-byte libsodium stream header followed by one message, which is
 * 17 bytes longer than its plaintext. Each refusal is expected to return 1.
 */
#include "CryptTestSupport.h"

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

struct Decrypted {
    int rc;
    // The pointer as the call left it. After a success it has already been freed, so it may only
    // be compared with null.
    unsigned char* buf;
    ByteVector bytes;
};

ByteVector encrypt(const ByteVector& plain, const Key& key) {
    unsigned char* out = nullptr;
    size_t outLen = 0;
    EXPECT_EQ(ce_encrypt_data(plain.data(), plain.size(), &out, &outLen, key.data()), 0);
    ByteVector bytes(out, out + outLen);
    free(out);
    return bytes;
}

Decrypted decrypt(const ByteVector& sealed, const Key& key) {
    unsigned char* out = reinterpret_cast<unsigned char*>(1);  // must be reset on failure
    size_t outLen = 0;
    int rc = ce_decrypt_data(sealed.data(), sealed.size(), &out, &outLen, key.data());
    Decrypted result{rc, out, rc == 0 ? ByteVector(out, out + outLen) : ByteVector{}};
    // On failure there is nothing to free: the call must have replaced the marker value with null.
    if (rc == 0) free(out);
    return result;
}

TEST(BufferCrypt, EncryptedSizesAndRoundTrip) {
    const Key key = randomKey();
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(c.plain);
        const ByteVector plain = randomBytes(c.plain);
        const ByteVector sealed = encrypt(plain, key);
        EXPECT_EQ(sealed.size(), c.buffer);
        Decrypted opened = decrypt(sealed, key);
        ASSERT_EQ(opened.rc, 0);
        EXPECT_EQ(opened.bytes, plain);
        EXPECT_NE(encrypt(plain, key), sealed) << "each encryption has a fresh header";
    }
}

TEST(BufferCrypt, ShortestInputs) {
    const Key key = randomKey();
    // One byte less than the smallest valid input, 24 for the header plus 17 for an empty message.
    Decrypted refused = decrypt(randomBytes(40), key);
    EXPECT_EQ(refused.rc, 1);
    EXPECT_EQ(refused.buf, nullptr);

    const ByteVector empty = encrypt({}, key);
    ASSERT_EQ(empty.size(), 41u);
    Decrypted opened = decrypt(empty, key);
    EXPECT_EQ(opened.rc, 0);
    EXPECT_NE(opened.buf, nullptr) << "an empty plaintext is a result, not a failure";
    EXPECT_TRUE(opened.bytes.empty());
}

TEST(BufferCrypt, TamperedOrForeignInputIsRefused) {
    const Key key = randomKey();
    const ByteVector sealed = encrypt(randomBytes(100), key);
    // Offset 24 + 1 + 50 skips the header and the encrypted tag byte and lands inside the 100-byte
    // message; the last byte belongs to the authenticator.
    struct {
        const char* what;
        size_t at;
    } flips[] = {{"header", 3}, {"message", 24 + 1 + 50}, {"tag", sealed.size() - 1}};
    for (const auto& flip : flips) {
        SCOPED_TRACE(flip.what);
        ByteVector changed = sealed;
        changed[flip.at] ^= 0x01;
        Decrypted opened = decrypt(changed, key);
        EXPECT_EQ(opened.rc, 1);
        EXPECT_EQ(opened.buf, nullptr);
    }
    EXPECT_EQ(decrypt(sealed, randomKey()).rc, 1) << "wrong key";
    EXPECT_EQ(decrypt(ByteVector(sealed.begin(), sealed.end() - 1), key).rc, 1) << "cut short";
}

TEST(BufferCrypt, MessageWithoutFinalTagIsRefused) {
    const Key key = randomKey();
    const ByteVector plain = randomBytes(10);
    ByteVector sealed(plain.size() + CE_BUFFER_OVERHEAD);
    crypto_secretstream_xchacha20poly1305_state state;
    // Built with libsodium directly, to seal a message that is authentic in every respect but not
    // marked as the last one. Without that mark the end of the data is not proven, so it is
    // refused.
    ASSERT_EQ(crypto_secretstream_xchacha20poly1305_init_push(&state, sealed.data(), key.data()), 0);
    ASSERT_EQ(
        crypto_secretstream_xchacha20poly1305_push(&state, sealed.data() + 24, nullptr, plain.data(), plain.size(),
                                                   nullptr, 0, crypto_secretstream_xchacha20poly1305_TAG_MESSAGE),
        0);
    EXPECT_EQ(decrypt(sealed, key).rc, 1);
}

}  // namespace
}  // namespace tessaly::test
