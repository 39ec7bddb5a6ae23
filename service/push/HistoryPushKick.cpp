#include "service/push/HistoryPushKick.h"

#include "core/Slot.h"

namespace tessaly::service {
namespace {
Slot<std::function<void()>>& kickSlot() {
    static Slot<std::function<void()>> slot;
    return slot;
}
}  // namespace

void HistoryPushKick::install(std::function<void()> kick) { kickSlot().install(std::move(kick)); }

void HistoryPushKick::reset() { kickSlot().reset(); }

void HistoryPushKick::run() {
    if (const auto kick = kickSlot().get(); kick && *kick) (*kick)();
}

}  // namespace tessaly::service
