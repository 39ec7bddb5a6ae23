#pragma once

#include "platform/desktop/UserNotifier.h"

#include <mutex>
#include <vector>

namespace tessaly::platform {

// The test stand-in: keeps every notice it was asked to show.
class RecordingUserNotifier : public UserNotifier {
public:
    void notify(const UserNotification& notification) override {
        std::lock_guard lock(mutex_);
        notices_.push_back(notification);
    }

    std::vector<UserNotification> notices() const {
        std::lock_guard lock(mutex_);
        return notices_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<UserNotification> notices_;
};

}  // namespace tessaly::platform
