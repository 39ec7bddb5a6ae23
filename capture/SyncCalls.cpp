/*
 * Holds the process-wide sync object in a slot built on first use with a plain SyncCalls, until
 * install() replaces it.
 */
#include "capture/SyncCalls.h"

#include "core/Replaceable.h"

namespace tessaly {

namespace {
Replaceable<SyncCalls>& slot() {
    static Replaceable<SyncCalls> instance([] { return std::make_unique<SyncCalls>(); });
    return instance;
}
}  // namespace

SyncCalls& SyncCalls::shared() { return slot().get(); }
void SyncCalls::install(std::unique_ptr<SyncCalls> calls) { slot().install(std::move(calls)); }

}  // namespace tessaly
