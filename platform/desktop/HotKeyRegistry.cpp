/*
 * Gives the process one hot key registry in a replaceable slot, with the X11 registry as its
 * default.
 */
#include "platform/desktop/HotKeyRegistry.h"

#include "core/Replaceable.h"
#include "platform/desktop/x11/X11HotKeyRegistry.h"

namespace tessaly::platform {

namespace {
Replaceable<HotKeyRegistry>& slot() {
    // A function-local static is built on the first call, so start-up order does not matter.
    static Replaceable<HotKeyRegistry> registry([] { return makeX11HotKeyRegistry(); });
    return registry;
}
}  // namespace

HotKeyRegistry& HotKeyRegistry::shared() { return slot().get(); }
void HotKeyRegistry::install(std::unique_ptr<HotKeyRegistry> registry) { slot().install(std::move(registry)); }

}  // namespace tessaly::platform
