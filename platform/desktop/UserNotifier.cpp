#include "platform/desktop/UserNotifier.h"

#include "core/Replaceable.h"

#include <spdlog/spdlog.h>

namespace tessaly::platform {

namespace {

// Until the program installs its notifier: the title only, the text may be clip content.
class LoggingUserNotifier final : public UserNotifier {
public:
    void notify(const UserNotification& notification) override {
        spdlog::info("Notice (not shown): {}", notification.title);
    }
};

Replaceable<UserNotifier>& slot() {
    static Replaceable<UserNotifier> notifier([] { return std::make_unique<LoggingUserNotifier>(); });
    return notifier;
}

}  // namespace

UserNotifier& UserNotifier::shared() { return slot().get(); }
void UserNotifier::install(std::unique_ptr<UserNotifier> notifier) { slot().install(std::move(notifier)); }

}  // namespace tessaly::platform
