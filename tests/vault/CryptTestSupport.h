#pragma once

#include "vault/crypto/vault_crypto.h"

#include <sodium.h>

#include <array>
#include <cstddef>
#include <vector>

namespace tessaly::test {

using Key = std::array<unsigned char, CE_KEY_BYTES>;
using ByteVector = std::vector<unsigned char>;

inline Key randomKey() {
    ce_init();
    Key key;
    crypto_secretstream_xchacha20poly1305_keygen(key.data());
    return key;
}

inline ByteVector randomBytes(size_t n) {
    ce_init();
    ByteVector bytes(n);
    if (n > 0) randombytes_buf(bytes.data(), bytes.size());  // no buffer to fill: the library wants none
    return bytes;
}

// One encrypted size per plaintext size: buffers add 41 bytes, files 17 per 4096-byte
// chunk plus a header and a final chunk of 0 to 4095 bytes.
struct SizeCase {
    size_t plain;
    size_t buffer;
    size_t file;
};

inline constexpr SizeCase kSizeCases[] = {
    {0, 41, 41}, {1, 42, 42}, {4095, 4136, 4136}, {4096, 4137, 4154}, {4097, 4138, 4155}, {8192, 8233, 8267},
};

}  // namespace tessaly::test
