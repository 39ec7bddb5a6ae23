/*
 * Lets one push run at a time: a flag goes up before the installed step runs and comes down when
 * the step sends nothing, nobody is logged in or pushFinished() is called.
 */
#include "capture/HistoryService.h"

#include "store/settings/ConfigureManager.h"

namespace tessaly {

HistoryService& HistoryService::sharedInstance() {
    static HistoryService service;
    return service;
}

void HistoryService::process() {
    std::lock_guard lock(mutex_);
    if (!ConfigureManager::sharedInstance().isLogined()) {
        busy_ = false;
        return;
    }
    if (busy_ || !step_) return;
    busy_ = true;
    // Only a refused step lowers the flag here.
    if (!step_()) busy_ = false;
}

void HistoryService::setPushStep(PushStep step) {
    std::lock_guard lock(mutex_);
    step_ = std::move(step);
}

void HistoryService::pushFinished() {
    std::lock_guard lock(mutex_);
    busy_ = false;
}

bool HistoryService::isBusy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

}  // namespace tessaly
