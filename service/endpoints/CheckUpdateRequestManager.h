#pragma once

#include "service/RequestManager.h"

namespace tessaly::service {

// The version check: answers the newest client version (data.version).
class CheckUpdateRequestManager : public RequestManager {
public:
    using RequestManager::RequestManager;
    std::string methodURL() const override { return baseURL() + "/check_version/"; }
    bool isContinueRequest() const override { return true; }
    std::optional<nlohmann::json> parse(const Bytes& answer) override { return jsonObjectOf(answer); }
};

}  // namespace tessaly::service
