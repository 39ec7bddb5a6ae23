#pragma once

// C++ side of the buffer functions: their results as bytes, the library's buffer wiped and freed.

#include "core/Bytes.h"
#include "vault/crypto/vault_crypto.h"

#include <cstddef>
#include <optional>

namespace tessaly {

// ce_encrypt_data, ce_decrypt_data and their kin.
using CryptBufferFunction = int (*)(const unsigned char*, std::size_t, unsigned char**, std::size_t*,
                                    const unsigned char*);

// The result of a buffer function: nothing on failure or without a buffer.
inline std::optional<Bytes> takeCryptBuffer(int result, unsigned char* buffer, std::size_t length) {
    if (result != 0 || !buffer) return std::nullopt;
    Bytes bytes(buffer, buffer + length);
    ce_buffer_free(buffer, length);
    return bytes;
}

inline std::optional<Bytes> runCryptBuffer(CryptBufferFunction function, const Bytes& in, const unsigned char* key) {
    unsigned char* out = nullptr;
    std::size_t length = 0;
    const int result = function(in.data(), in.size(), &out, &length, key);
    return takeCryptBuffer(result, out, length);
}

}  // namespace tessaly
