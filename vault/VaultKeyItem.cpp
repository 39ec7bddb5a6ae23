/*
 * Converts a vault key record and its sealed record to and from the binary property list kept in
 * the keychain, and wraps raw records in shared pointers that release them through the crypto
 * library. Decoding checks both entries before it allocates anything, so a caller gets two filled
 * records or nothing.
 */
#include "vault/VaultKeyItem.h"

#include "core/plist/BinaryPlist.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

namespace tessaly {
namespace {

const char kKeyData[] = "keyData";
const char kCipherData[] = "cipherData";

void wipe(Bytes& bytes) {
    if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

// The result points into the dictionary, so it must not outlive the decoded value. A missing key,
// an entry without data and a different length all give null.
const Bytes* dataOfLength(const PlistValue::Dictionary& dictionary, const char* key, std::size_t length) {
    const auto found = dictionary.find(key);
    if (found == dictionary.end()) return nullptr;
    const Bytes* data = found->second.data();
    return data && data->size() == length ? data : nullptr;
}

}  // namespace

VaultKeyRecord adoptKeyRecord(ce_data* data) {
    if (!data) return nullptr;
    // Holders see the record as const, but the library's free function takes a mutable pointer,
    // hence the cast in the deleter.
    return VaultKeyRecord(data, [](const ce_data* d) { ce_data_free(const_cast<ce_data*>(d)); });
}

VaultCipherRecord adoptCipherRecord(ce_cipher_data* cipher) {
    if (!cipher) return nullptr;
    return VaultCipherRecord(cipher,
                             [](const ce_cipher_data* c) { ce_cipher_data_free(const_cast<ce_cipher_data*>(c)); });
}

VaultKeyRecord copyKeyRecord(const ce_data& data) {
    auto* copy = static_cast<ce_data*>(std::calloc(1, sizeof(ce_data)));
    if (copy) std::memcpy(copy, &data, sizeof(ce_data));
    // A failed allocation arrives here as null and comes out as an empty record.
    return adoptKeyRecord(copy);
}

std::optional<Bytes> encodeKeyItem(const ce_data& data, const ce_cipher_data& cipher) {
    Bytes keyBytes(CE_DATA_RECORD_BYTES);
    Bytes cipherBytes(CE_CIPHER_RECORD_BYTES);
    ce_data_to_bytes(&data, keyBytes.data());
    ce_cipher_data_to_bytes(&cipher, cipherBytes.data());
    PlistValue::Dictionary dictionary{{kKeyData, PlistValue(keyBytes)}, {kCipherData, PlistValue(cipherBytes)}};
    auto encoded = encodeBinaryPlist(PlistValue(std::move(dictionary)));
    wipe(keyBytes);
    wipe(cipherBytes);
    return encoded;
}

std::optional<VaultKeyPair> decodeKeyItem(const Bytes& bytes) {
    const auto value = decodeBinaryPlist(bytes);
    if (!value || !value->dictionary()) return std::nullopt;
    const Bytes* keyBytes = dataOfLength(*value->dictionary(), kKeyData, CE_DATA_RECORD_BYTES);
    const Bytes* cipherBytes = dataOfLength(*value->dictionary(), kCipherData, CE_CIPHER_RECORD_BYTES);
    if (!keyBytes || !cipherBytes) return std::nullopt;

    auto* data = static_cast<ce_data*>(std::calloc(1, sizeof(ce_data)));
    auto* cipher = static_cast<ce_cipher_data*>(std::calloc(1, sizeof(ce_cipher_data)));
    // The pair takes ownership before the null check, so when one allocation fails the other is
    // still released. The raw pointers are kept because the shared ones are const and the records
    // are filled below.
    VaultKeyPair pair{adoptKeyRecord(data), adoptCipherRecord(cipher)};
    if (!pair.complete()) return std::nullopt;
    ce_data_from_bytes(keyBytes->data(), data);
    ce_cipher_data_from_bytes(cipherBytes->data(), cipher);
    return pair;
}

}  // namespace tessaly
