/*
 * Provides the gate for file transfers and the hop that delivers their completion on the main
 * queue.
 */
#include "sync/FileTransfer.h"

#include "platform/Queues.h"
#include "store/settings/ConfigureManager.h"
#include "vault/ZeroManager.h"

namespace tessaly::sync {

bool fileTransferAllowed() {
    return ZeroManager::sharedInstance().state() != ZeroStateNone && ConfigureManager::sharedInstance().isLogined();
}

// Result and error are moved into the queued task, which therefore owns them; an empty completion
// is ignored.
void completeOnMain(FileTransferCompletion completion, std::optional<nlohmann::json> result,
                    std::optional<service::RequestError> error) {
    platform::MainQueue::shared().async(
        [completion = std::move(completion), result = std::move(result), error = std::move(error)] {
            if (completion) completion(result, error);
        });
}

}  // namespace tessaly::sync
