/*
 * Connects the shell to the sync module: it installs the cloud sync, then an adapter that passes
 * the online history clear on to it.
 */
#include "app/CloudSyncWiring.h"

#include "app/settings/ClearHistoryCalls.h"
#include "sync/CloudSync.h"

#include <memory>

namespace tessaly {
namespace {

class CloudClearHistoryCalls : public ClearHistoryCalls {
public:
    void clearOnlineHistory(Completion completion) override { sync::clearOnlineHistory(std::move(completion)); }
};

}  // namespace

void wireCloudSync() {
    sync::installCloudSync();
    ClearHistoryCalls::install(std::make_unique<CloudClearHistoryCalls>());
}

}  // namespace tessaly
