#include "service/push/HistoryPushKick.h"

#include <mutex>

namespace tessaly::service {
namespace {
std::mutex& kickMutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<void()>& kickSlot() {
    static std::function<void()> kick;
    return kick;
}
}  // namespace

void HistoryPushKick::install(std::function<void()> kick) {
    std::lock_guard lock(kickMutex());
    kickSlot() = std::move(kick);
}

void HistoryPushKick::reset() { install({}); }

void HistoryPushKick::run() {
    std::function<void()> kick;
    {
        std::lock_guard lock(kickMutex());
        kick = kickSlot();
    }
    if (kick) kick();
}

}  // namespace tessaly::service
