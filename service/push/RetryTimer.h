#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaly::service {

// One pending call at a time: after the delay the block is queued on the main queue. Scheduling
// while one is pending does nothing; cancel() drops the pending one.
class RetryTimer {
public:
    RetryTimer();
    ~RetryTimer();
    RetryTimer(const RetryTimer&) = delete;
    RetryTimer& operator=(const RetryTimer&) = delete;

    // False when a call is already pending.
    bool schedule(std::chrono::milliseconds delay, std::function<void()> block);
    void cancel();
    bool pending() const;

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool pending_ = false;
    std::chrono::steady_clock::time_point deadline_;
    std::function<void()> block_;
    std::thread worker_;
};

}  // namespace tessaly::service
