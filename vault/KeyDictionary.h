#pragma once

#include "core/Bytes.h"
#include "vault/crypto/vault_crypto.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The key dictionary: the form in which the service receives and returns a vault key pair.
//   key_timestamp (integer), key_hash (64 lower-case hex), cipher (base64 of the 48 sealed
//   bytes), cipher_timestamp (integer), cipher_hash (64 lower-case hex), version "1.0",
//   platform (the device type).
nlohmann::json keyDictionary(const ce_data& data, const ce_cipher_data& cipher);

// A key dictionary from the service, checked: `cipher` decodes to exactly 48 bytes, both hashes
// are exactly 64 lower-case hexadecimal characters and both timestamps are integers.
struct ServerCipher {
    Bytes sealed;
    std::string cipherHash;
    std::int64_t cipherTimestamp = 0;
    std::string keyHash;
    std::int64_t keyTimestamp = 0;
};

// Nothing when any member is missing or malformed.
std::optional<ServerCipher> parseServerCipher(const nlohmann::json& dictionary);

// True for exactly 64 lower-case hexadecimal characters: the form of key and cipher hashes.
bool isVaultHashText(std::string_view text);

}  // namespace tessaly
