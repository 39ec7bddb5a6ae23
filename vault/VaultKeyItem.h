#pragma once

#include "core/Bytes.h"
#include "vault/ZeroManager.h"

#include <optional>

namespace tessaly {

// Shared records that wipe themselves when the last holder lets go (nullptr stays nullptr).
VaultKeyRecord adoptKeyRecord(ce_data* data);
VaultCipherRecord adoptCipherRecord(ce_cipher_data* cipher);
// A new record holding a copy of another.
VaultKeyRecord copyKeyRecord(const ce_data& data);

// The keychain item's password data: a binary property list holding the dictionary
// {keyData: the 112 stored bytes of the key record, cipherData: the 128 of the sealed record}.
std::optional<Bytes> encodeKeyItem(const ce_data& data, const ce_cipher_data& cipher);
// Both records, or nothing unless the bytes are a property list holding a dictionary whose
// keyData and cipherData are data of exactly 112 and 128 bytes.
std::optional<VaultKeyPair> decodeKeyItem(const Bytes& bytes);

}  // namespace tessaly
