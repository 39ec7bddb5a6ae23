#pragma once

#include "core/Bytes.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace tessaly::service {

// The service's public key (settings "server_public_key", 32 raw bytes) that seals passwords.
std::optional<Bytes> servicePublicKey();
// Stores the Base64 decoding of the answer's `public_key`; an absent or undecodable key removes
// the stored one.
void replaceServicePublicKey(const nlohmann::json& answer);
// Stores it only when the answer's `public_key` is a non-empty text that decodes.
void updateServicePublicKey(const nlohmann::json& answer);

}  // namespace tessaly::service
