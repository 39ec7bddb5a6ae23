/*
 * Forwards installing, clearing and running to one process-wide hook, created on first use, so all
 * three share it.
 */
#include "store/settings/LocalClipsWipe.h"

#include "core/Slot.h"

namespace tessaly {
namespace {

Hook& wipeSlot() {
    static Hook hook;
    return hook;
}

}  // namespace

void LocalClipsWipe::install(std::function<void()> wipe) { wipeSlot().install(std::move(wipe)); }

void LocalClipsWipe::reset() { wipeSlot().reset(); }

void LocalClipsWipe::run() { wipeSlot().run(); }

}  // namespace tessaly
