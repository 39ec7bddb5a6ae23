#include "store/UserNotice.h"

#include <spdlog/spdlog.h>

#include <mutex>

namespace tessaly {
namespace {

struct Installed {
    std::mutex mutex;
    UserNotice::Deliverer deliverer;
};

Installed& installed() {
    static Installed instance;
    return instance;
}

}  // namespace

void UserNotice::deliver(const std::string& title, const std::string& informativeText) {
    Deliverer deliverer;
    {
        std::lock_guard lock(installed().mutex);
        deliverer = installed().deliverer;
    }
    if (deliverer) {
        deliverer(title, informativeText);
    } else {
        spdlog::info("user notice: {}", title);
    }
}

void UserNotice::install(Deliverer deliverer) {
    std::lock_guard lock(installed().mutex);
    installed().deliverer = std::move(deliverer);
}

}  // namespace tessaly
