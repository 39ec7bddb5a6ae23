/*
 * Runs a worker thread that sleeps until a single deadline and then hands the stored block to the
 * main queue. schedule(), cancel() and the destructor change the shared state under the mutex and
 * then notify the worker, which reads that state afresh after a wake-up.
 */
#include "service/push/RetryTimer.h"

#include "platform/Queues.h"

namespace tessaly::service {

RetryTimer::RetryTimer() : worker_([this] { run(); }) {}

RetryTimer::~RetryTimer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

bool RetryTimer::schedule(std::chrono::milliseconds delay, std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        if (pending_) return false;
        pending_ = true;
        deadline_ = std::chrono::steady_clock::now() + delay;
        block_ = std::move(block);
    }
    wake_.notify_all();
    return true;
}

void RetryTimer::cancel() {
    {
        std::lock_guard lock(mutex_);
        pending_ = false;
        block_ = nullptr;
    }
    wake_.notify_all();
}

bool RetryTimer::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

void RetryTimer::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!pending_) {
            wake_.wait(lock);
            continue;
        }
        if (wake_.wait_until(lock, deadline_) != std::cv_status::timeout) continue;
        // The wait gives up the lock, so a cancel() or a later schedule() may have run by the time
        // it reports a timeout.
        if (!pending_ || std::chrono::steady_clock::now() < deadline_) continue;
        // Cleared before the block is queued, so the block itself can schedule() the next try.
        pending_ = false;
        auto block = std::move(block_);
        block_ = nullptr;
        platform::MainQueue::shared().async(std::move(block));
    }
}

}  // namespace tessaly::service
