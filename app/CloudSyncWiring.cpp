#include "app/CloudSyncWiring.h"

#include "app/settings/ClearHistoryCalls.h"
#include "capture/ServiceCalls.h"
#include "sync/CloudSync.h"

#include <spdlog/spdlog.h>

#include <memory>

namespace tessaly {
namespace {

class CloudClearHistoryCalls : public ClearHistoryCalls {
public:
    void clearOnlineHistory(Completion completion) override { sync::clearOnlineHistory(std::move(completion)); }
};

}  // namespace

bool wireCloudSync() {
    const bool clientFirst = ServiceCalls::isInstalled();
    if (!clientFirst)
        spdlog::error("start-up: the cloud sync is wired before the service client's calls, which it wraps");
    sync::installCloudSync();
    ClearHistoryCalls::install(std::make_unique<CloudClearHistoryCalls>());
    return clientFirst;
}

}  // namespace tessaly
