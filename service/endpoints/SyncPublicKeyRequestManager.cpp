/*
 * Stores the key from an answer before returning the parsed JSON; an unparsable answer leaves the
 * stored key alone.
 */
#include "service/endpoints/SyncPublicKeyRequestManager.h"

#include "service/endpoints/ServicePublicKey.h"

namespace tessaly::service {

std::optional<nlohmann::json> SyncPublicKeyRequestManager::parse(const Bytes& answer) {
    auto json = jsonObjectOf(answer);
    if (json) updateServicePublicKey(*json);
    return json;
}

}  // namespace tessaly::service
