#pragma once

#include "capture/ServiceCalls.h"

#include <memory>

namespace tessaly {

namespace service {
class RequestManager;
}

// The shell's calls to the service, answered by the service client: the start-up request, the
// version check and the push channel. The sync calls (pull, favourites, deletions) keep their
// local-only answers until the cloud sync answers them.
class ServiceClientCalls : public ServiceCalls {
public:
    void initRequest(ServiceCompletion completion) override;
    void checkVersion(ServiceCompletion completion) override;
    void connectPushChannel() override;
    void closePushChannel() override;

private:
    // The latest of each kind stays alive until the next one replaces it.
    std::shared_ptr<service::RequestManager> initRequest_;
    std::shared_ptr<service::RequestManager> versionRequest_;
};

}  // namespace tessaly
