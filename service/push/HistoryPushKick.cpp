/*
 * Passes each call to one shared hook, a function-local static and so built on first use.
 */
#include "service/push/HistoryPushKick.h"

#include "core/Slot.h"

namespace tessaly::service {
namespace {
Hook& kickSlot() {
    static Hook hook;
    return hook;
}
}  // namespace

void HistoryPushKick::install(std::function<void()> kick) { kickSlot().install(std::move(kick)); }

void HistoryPushKick::reset() { kickSlot().reset(); }

void HistoryPushKick::run() { kickSlot().run(); }

}  // namespace tessaly::service
