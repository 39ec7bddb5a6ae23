#pragma once

#include "service/RequestManager.h"

namespace tessaly::service {

// The start-up request: registers the installation and brings the service's page addresses,
// its public key, the vault cipher and the privacy-policy record. Sent whether or not a user is
// logged in; carries the login token while one is.
class InitRequestManager : public RequestManager {
public:
    explicit InitRequestManager(RequestChannel& channel = RequestChannel::shared());

    std::string methodURL() const override;
    std::string combinURL() const override;
    bool isContinueRequest() const override { return true; }
    std::optional<nlohmann::json> parse(const Bytes& answer) override;

    const std::string& device_name() const { return device_name_; }  // form-encoded

private:
    std::string device_name_;
};

}  // namespace tessaly::service
