#include "store/settings/LocalClipsWipe.h"

#include "core/Slot.h"

namespace tessaly {
namespace {

Slot<std::function<void()>>& wipeSlot() {
    static Slot<std::function<void()>> slot;
    return slot;
}

}  // namespace

void LocalClipsWipe::install(std::function<void()> wipe) { wipeSlot().install(std::move(wipe)); }

void LocalClipsWipe::reset() { wipeSlot().reset(); }

void LocalClipsWipe::run() {
    if (const auto wipe = wipeSlot().get(); wipe && *wipe) (*wipe)();
}

}  // namespace tessaly
