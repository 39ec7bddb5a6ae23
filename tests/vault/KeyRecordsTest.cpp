// Expected values come from make_vectors.py (hashlib BLAKE2b and an independent
// XSalsa20-Poly1305), not from libsodium.
#include "vault/crypto/vault_crypto.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using Key = std::array<unsigned char, CE_KEY_BYTES>;
using Sealed = std::array<unsigned char, CE_SEALED_KEY_BYTES>;

// The two times differ so that using one in place of the other would change the expected hashes.
constexpr int64_t kKeyCreated = 1700000000;
constexpr int64_t kSealedCreated = 1700000100;
const std::string kPin = "1234";

// Every byte equals its index, so a byte that is moved, dropped or repeated shows up in a
// comparison.
Key countingKey() {
    Key key;
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
    return key;
}

// The pointer borrows the string's storage and is valid only while that string lives unchanged.
// Callers pass size() beside it, so no terminating NUL is counted as part of the PIN.
const unsigned char* pinBytes(const std::string& pin) { return reinterpret_cast<const unsigned char*>(pin.data()); }

// Writes the high half of each byte first, so 0x87 becomes "87" and a 32-byte hash becomes 64
// characters.
std::string hex(const unsigned char* bytes, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xf];
    }
    return out;
}

// 48 bytes: the 32 bytes of the key and a 16-byte Poly1305 authenticator.
const Sealed kSealedCountingKeyUnder1234 = {0x87, 0xd7, 0xe2, 0x16, 0xf9, 0x1b, 0x92, 0x43, 0x49, 0xe3, 0x26, 0x0e,
                                            0x3d, 0xe7, 0x73, 0x8e, 0xbe, 0x2c, 0x12, 0xb6, 0x6d, 0xe8, 0x40, 0x1e,
                                            0x59, 0x8c, 0x42, 0xc4, 0x1c, 0xb2, 0xb1, 0xa8, 0x18, 0x92, 0xca, 0xe4,
                                            0xab, 0x60, 0x6b, 0xde, 0xc4, 0xd3, 0xd4, 0x58, 0x03, 0x93, 0x80, 0x67};

// Checks each stage from fixed inputs: the hash of the key and its time, the key derived from the
// PIN, the sealed key, and the hash over key, sealed bytes and sealing time. A failure therefore
// points to the first stage that changed.
TEST(KeyHierarchy, MatchesIndependentVectors) {
    const Key key = countingKey();

    char keyHash[CE_CHECK_BYTES];
    ASSERT_EQ(ce_key_hash(key.data(), kKeyCreated, keyHash), 0);
    EXPECT_EQ(std::string(keyHash), "106ef112798f2d11695ba65d508d422f1c454c663aede3b2e9f336b98c1af5e5");

    unsigned char* pinKey = nullptr;
    int pinKeyLen = 0;
    ASSERT_EQ(ce_hash_data(pinBytes(kPin), kPin.size(), &pinKey, &pinKeyLen), 0);
    ASSERT_EQ(pinKeyLen, CE_HASH_BYTES);
    EXPECT_EQ(hex(pinKey, pinKeyLen), "bf1003cd5c1336387f7e4eebf72a3d9cd4fa8ab5be19825bc0e3ecd8ce1cd140");
    // ce_hash_data() hands over a buffer it allocated, and the caller gives it back together with
    // its length.
    ce_buffer_free(pinKey, pinKeyLen);

    Sealed sealed;
    ASSERT_EQ(ce_encrypt_key_data(pinBytes(kPin), kPin.size(), key.data(), sealed.data()), 0);
    // An exact comparison is possible because sealing depends on the PIN and the key alone.
    EXPECT_EQ(sealed, kSealedCountingKeyUnder1234);

    char cipherHash[CE_CHECK_BYTES];
    ASSERT_EQ(ce_cipher_hash(key.data(), sealed.data(), kSealedCreated, cipherHash), 0);
    EXPECT_EQ(std::string(cipherHash), "9684c4b5307b7add2f13714df1aa492896451b0364377d7d214303f6ecbe2543");
}

TEST(KeyHierarchy, OpensOnlyWithTheRightPin) {
    Key opened;
    opened.fill(0xAA);
    EXPECT_EQ(ce_decrypt_key_data(pinBytes(kPin), kPin.size(), kSealedCountingKeyUnder1234.data(), opened.data()), 0);
    EXPECT_EQ(opened, countingKey());

    const std::string wrong = "1235";
    // Filled with a non-zero pattern first, so the zeros expected below prove that a failed
    // opening clears the output and does not merely leave it untouched.
    opened.fill(0xAA);
    EXPECT_NE(ce_decrypt_key_data(pinBytes(wrong), wrong.size(), kSealedCountingKeyUnder1234.data(), opened.data()), 0);
    EXPECT_EQ(opened, Key{});

    Sealed tampered = kSealedCountingKeyUnder1234;
    // One flipped bit must be refused even with the right PIN, because the sealed key is
    // authenticated.
    tampered[40] ^= 1;
    opened.fill(0xAA);
    EXPECT_NE(ce_decrypt_key_data(pinBytes(kPin), kPin.size(), tampered.data(), opened.data()), 0);
    EXPECT_EQ(opened, Key{});
}

TEST(KeyRecords, NewPairIsConsistentAndFresh) {
    // Creation times are checked against a range, because the clock may move to the next second
    // while the records are made.
    const int64_t before = std::time(nullptr);
    ce_data* data = ce_data_new();
    ASSERT_NE(data, nullptr);
    ce_cipher_data* cipher = ce_generate_cipher(pinBytes(kPin), kPin.size(), data);
    ASSERT_NE(cipher, nullptr);
    const int64_t after = std::time(nullptr);

    EXPECT_GE(data->created, before);
    EXPECT_LE(data->created, after);
    EXPECT_GE(cipher->created, before);
    EXPECT_LE(cipher->created, after);

    char expected[CE_CHECK_BYTES];
    // Recomputing the hash from the record's own key and time shows that the three fields belong
    // together.
    ASSERT_EQ(ce_key_hash(data->key, data->created, expected), 0);
    EXPECT_STREQ(data->check, expected);

    Sealed sealed;
    // Sealing the same key by hand must give the bytes in the record, which ties the generated
    // cipher to this PIN and this key.
    ASSERT_EQ(ce_encrypt_key_data(pinBytes(kPin), kPin.size(), data->key, sealed.data()), 0);
    EXPECT_EQ(0, std::memcmp(cipher->sealed, sealed.data(), sealed.size()));
    ASSERT_EQ(ce_cipher_hash(data->key, cipher->sealed, cipher->created, expected), 0);
    EXPECT_STREQ(cipher->check, expected);

    ce_data* other = ce_data_new();
    ASSERT_NE(other, nullptr);
    // Two new records must not share a key.
    EXPECT_NE(0, std::memcmp(data->key, other->key, CE_KEY_BYTES));

    ce_data_free(other);
    ce_cipher_data_free(cipher);
    ce_data_free(data);
}

TEST(KeyRecords, KeyRecordBytesAreLaidOutFieldByField) {
    ce_data data;
    std::memset(&data, 0x5A, sizeof data);  // the struct's own padding must not leak into the bytes
    const Key key = countingKey();
    std::memcpy(data.key, key.data(), key.size());
    data.created = kKeyCreated;
    ASSERT_EQ(ce_key_hash(data.key, data.created, data.check), 0);

    // The layout is the key in bytes 0 to 31, the time in 32 to 39, 64 characters of check from
    // 40, its NUL at 104, and zero fill up to the end.
    unsigned char bytes[CE_DATA_RECORD_BYTES];
    ce_data_to_bytes(&data, bytes);
    EXPECT_EQ(0, std::memcmp(bytes, key.data(), 32));
    const unsigned char created[8] = {0x00, 0xf1, 0x53, 0x65, 0x00, 0x00, 0x00, 0x00};  // 1700000000 LE
    EXPECT_EQ(0, std::memcmp(bytes + 32, created, 8));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 40), 64), data.check);
    for (int i = 104; i < CE_DATA_RECORD_BYTES; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;

    // Starts at 105 because byte 104 is the terminator of the check and not fill.
    for (int i = 105; i < CE_DATA_RECORD_BYTES; ++i) bytes[i] = 0xEE;  // fill is ignored when read
    ce_data read;
    ce_data_from_bytes(bytes, &read);
    EXPECT_EQ(0, std::memcmp(read.key, key.data(), 32));
    EXPECT_EQ(read.created, kKeyCreated);
    EXPECT_STREQ(read.check, data.check);
}

TEST(KeyRecords, SealedRecordBytesAreLaidOutFieldByField) {
    ce_cipher_data cipher;
    std::memset(&cipher, 0x5A, sizeof cipher);
    std::memcpy(cipher.sealed, kSealedCountingKeyUnder1234.data(), CE_SEALED_KEY_BYTES);
    cipher.created = -2;  // signed: two's complement, little-endian
    // Filler in place of a computed hash: the conversion has to carry the text over as it stands.
    std::memset(cipher.check, 'c', 64);
    cipher.check[64] = '\0';

    // The sealed key takes 16 bytes more than a plain one, so the time starts at 48, the check at
    // 56 and its NUL is at 120.
    unsigned char bytes[CE_CIPHER_RECORD_BYTES];
    ce_cipher_data_to_bytes(&cipher, bytes);
    EXPECT_EQ(0, std::memcmp(bytes, kSealedCountingKeyUnder1234.data(), 48));
    const unsigned char created[8] = {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(0, std::memcmp(bytes + 48, created, 8));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 56), 64), std::string(64, 'c'));
    for (int i = 120; i < CE_CIPHER_RECORD_BYTES; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;

    bytes[120] = 'x';  // a check without its NUL still reads as a bounded text
    ce_cipher_data read;
    ce_cipher_data_from_bytes(bytes, &read);
    EXPECT_EQ(read.created, -2);
    EXPECT_EQ(0, std::memcmp(read.sealed, kSealedCountingKeyUnder1234.data(), 48));
    // If byte 120 were taken as text, the string would have at least 65 characters and end in x;
    // exactly 64 shows that the reader sets the terminator itself.
    EXPECT_EQ(std::string(read.check), std::string(64, 'c'));
}

TEST(KeyRecords, SamePinSealsTheSameKeyToTheSameBytes) {
    ce_data* data = ce_data_new();
    ASSERT_NE(data, nullptr);
    ce_cipher_data* first = ce_generate_cipher(pinBytes(kPin), kPin.size(), data);
    ce_cipher_data* second = ce_generate_cipher(pinBytes(kPin), kPin.size(), data);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(0, std::memcmp(first->sealed, second->sealed, CE_SEALED_KEY_BYTES));

    // created enters the cipher hash, so sealings in different seconds differ.
    char later[CE_CHECK_BYTES];
    // Adding one to the time stands for a sealing made a second later, without having to wait for
    // it.
    ASSERT_EQ(ce_cipher_hash(data->key, first->sealed, first->created + 1, later), 0);
    EXPECT_STRNE(later, first->check);

    ce_cipher_data_free(second);
    ce_cipher_data_free(first);
    ce_data_free(data);
}

}  // namespace
