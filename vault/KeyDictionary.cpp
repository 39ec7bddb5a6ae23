/*
 * Converts a key record and its sealed form to the JSON dictionary shared with the service, and
 * reads such a dictionary back. Reading is all or nothing: one missing or malformed member refuses
 * the whole, so callers never see a partly filled ServerCipher.
 */
#include "vault/KeyDictionary.h"

#include "core/Base64.h"
#include "core/DeviceInfo.h"

#include <algorithm>

namespace tessaly {
namespace {

std::optional<std::int64_t> integerMember(const nlohmann::json& dictionary, const char* key) {
    const auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->is_number_integer()) return std::nullopt;
    // An unsigned value such as 2^63 does not fit and would turn negative in the conversion below.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return found->get<std::int64_t>();
}

std::optional<std::string> hashMember(const nlohmann::json& dictionary, const char* key) {
    const auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->is_string()) return std::nullopt;
    auto text = found->get<std::string>();
    if (!isVaultHashText(text)) return std::nullopt;
    return text;
}

}  // namespace

// Exactly 64 lower-case hex digits, the text of 32 bytes; upper case is refused, so equal hashes
// are also equal as strings.
bool isVaultHashText(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

nlohmann::json keyDictionary(const ce_data& data, const ce_cipher_data& cipher) {
    // The check fields are copied up to their terminating zero. parseServerCipher does not look at
    // version or platform.
    return {
        {"key_timestamp", data.created},
        {"key_hash", std::string(data.check)},
        {"cipher", base64Encode(cipher.sealed, CE_SEALED_KEY_BYTES)},
        {"cipher_timestamp", cipher.created},
        {"cipher_hash", std::string(cipher.check)},
        {"version", "1.0"},
        {"platform", deviceType()},
    };
}

std::optional<ServerCipher> parseServerCipher(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) return std::nullopt;
    const auto cipher = dictionary.find("cipher");
    if (cipher == dictionary.end() || !cipher->is_string()) return std::nullopt;
    auto sealed = base64Decode(cipher->get<std::string>());
    // The size is checked after decoding, as code that opens the sealed key takes a bare pointer
    // and relies on the full length.
    if (!sealed || sealed->size() != CE_SEALED_KEY_BYTES) return std::nullopt;
    auto cipherHash = hashMember(dictionary, "cipher_hash");
    auto keyHash = hashMember(dictionary, "key_hash");
    const auto cipherTimestamp = integerMember(dictionary, "cipher_timestamp");
    const auto keyTimestamp = integerMember(dictionary, "key_timestamp");
    if (!cipherHash || !keyHash || !cipherTimestamp || !keyTimestamp) return std::nullopt;
    return ServerCipher{std::move(*sealed), std::move(*cipherHash), *cipherTimestamp, std::move(*keyHash),
                        *keyTimestamp};
}

}  // namespace tessaly
