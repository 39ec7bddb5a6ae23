#include "capture/SyncCalls.h"

#include "platform/Replaceable.h"

namespace tessaly {

namespace {
platform::Replaceable<SyncCalls>& slot() {
    static platform::Replaceable<SyncCalls> instance([] { return std::make_unique<SyncCalls>(); });
    return instance;
}
}  // namespace

SyncCalls& SyncCalls::shared() { return slot().get(); }
void SyncCalls::install(std::unique_ptr<SyncCalls> calls) { slot().install(std::move(calls)); }

}  // namespace tessaly
