/*
 * Holds the replaceable object that clears the online history; the default one reports failure.
 */
#include "app/settings/ClearHistoryCalls.h"

#include "core/Replaceable.h"
#include "platform/Queues.h"

namespace tessaly {

namespace {
Replaceable<ClearHistoryCalls>& slot() {
    static Replaceable<ClearHistoryCalls> instance([] { return std::make_unique<ClearHistoryCalls>(); });
    return instance;
}
}  // namespace

void ClearHistoryCalls::clearOnlineHistory(Completion completion) {
    // Posted to the main queue rather than called directly, so the default answers by the route
    // promised for real results.
    platform::MainQueue::shared().async([completion = std::move(completion)] { completion(std::nullopt); });
}

ClearHistoryCalls& ClearHistoryCalls::shared() { return slot().get(); }
void ClearHistoryCalls::install(std::unique_ptr<ClearHistoryCalls> calls) { slot().install(std::move(calls)); }

}  // namespace tessaly
