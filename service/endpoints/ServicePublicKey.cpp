/*
 * Keeps the service's public key in the settings as raw bytes, decoded from the Base64 text of an
 * answer. Replacing and updating differ in one case: without a usable key the first drops the
 * stored one, the second leaves it.
 */
#include "service/endpoints/ServicePublicKey.h"

#include "core/Base64.h"
#include "store/settings/ClipUserDefaults.h"

namespace tessaly::service {
namespace {

constexpr const char* kServerPublicKey = "server_public_key";

// A missing key and one that is not a string both give nullopt.
std::optional<Bytes> decodedKey(const nlohmann::json& answer) {
    const auto it = answer.find("public_key");
    if (it == answer.end() || !it->is_string()) return std::nullopt;
    return base64Decode(it->get<std::string>());
}

}  // namespace

std::optional<Bytes> servicePublicKey() {
    const auto value = ClipUserDefaults::objectForKey(kServerPublicKey);
    if (!value) return std::nullopt;
    // A stored value of another type counts as no key.
    if (const auto* bytes = value->get<Bytes>()) return *bytes;
    return std::nullopt;
}

void replaceServicePublicKey(const nlohmann::json& answer) {
    if (auto key = decodedKey(answer))
        ClipUserDefaults::setObject(kServerPublicKey, std::move(*key));
    else
        ClipUserDefaults::removeObjectForKey(kServerPublicKey);
}

void updateServicePublicKey(const nlohmann::json& answer) {
    if (auto key = decodedKey(answer)) ClipUserDefaults::setObject(kServerPublicKey, std::move(*key));
}

}  // namespace tessaly::service
