/*
 * Turns byte counts into display updates and thins them out. The weak display pointer is guarded
 * by mutex_ and resolved only on the main queue, just before the call.
 */
#include "sync/ProgressManager.h"

#include "platform/Queues.h"

namespace tessaly::sync {

ProgressManager& ProgressManager::sharedInstance() {
    static ProgressManager instance;
    return instance;
}

void ProgressManager::registerGlobalProgress(std::weak_ptr<ProgressObserver> display) {
    std::lock_guard lock(mutex_);
    display_ = std::move(display);
}

std::shared_ptr<ProgressObserver> ProgressManager::globalProgress() const {
    std::lock_guard lock(mutex_);
    return display_.lock();
}

void ProgressManager::progress(std::int64_t completed, std::int64_t total, const std::string&) {
    if (total <= 0) return;
    const auto fraction = static_cast<float>(static_cast<double>(completed) / static_cast<double>(total));
    platform::MainQueue::shared().async([this, fraction] {
        if (const auto display = globalProgress()) display->setProgress(fraction, false);
    });
}

// One instance serves one transfer, because finalSent_ is not reset. With a total of 1000, after a
// report at 100 one at 105 is held back and one at 120 passes.
bool ProgressThinner::shouldReport(std::int64_t completed, std::int64_t total) {
    if (total <= 0 || finalSent_) return false;
    const double fraction = static_cast<double>(completed) / static_cast<double>(total);
    if (completed >= total) {
        finalSent_ = true;
        return true;
    }
    // A negative last_ means nothing has been passed on yet, so the first report skips the
    // distance test.
    if (last_ >= 0.0 && fraction - last_ < 0.01) return false;
    last_ = fraction;
    return true;
}

}  // namespace tessaly::sync
