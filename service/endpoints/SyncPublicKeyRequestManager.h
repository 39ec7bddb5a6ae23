#pragma once

#include "service/RequestManager.h"

namespace tessaly::service {

// Fetches the service's public key that protects passwords in transit.
class SyncPublicKeyRequestManager : public RequestManager {
public:
    using RequestManager::RequestManager;
    std::string methodURL() const override { return baseURL() + "/public_key/"; }
    bool isContinueRequest() const override { return true; }
    std::optional<nlohmann::json> parse(const Bytes& answer) override;
};

}  // namespace tessaly::service
