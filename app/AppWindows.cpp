/*
 * Keeps the program's single set of window openers in a replaceable slot, with the do-nothing base
 * class as its default content.
 */
#include "app/AppWindows.h"

#include "core/Replaceable.h"

namespace tessaly {

namespace {
Replaceable<AppWindows>& slot() {
    static Replaceable<AppWindows> instance([] { return std::make_unique<AppWindows>(); });
    return instance;
}
}  // namespace

AppWindows& AppWindows::shared() { return slot().get(); }
void AppWindows::install(std::unique_ptr<AppWindows> windows) { slot().install(std::move(windows)); }

}  // namespace tessaly
