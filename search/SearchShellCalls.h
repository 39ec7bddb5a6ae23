#pragma once

#include "core/Slot.h"

#include <functional>

namespace tessaly::search {

// What the panel asks of the status menu, which builds after it: a rebuild from the store, and
// the quick sync (an incremental pull, then a push of pending clips). Start-up fills both; empty,
// they do nothing.
struct SearchShellCalls {
    static Hook& rebuildStatusMenu();
    static Hook& quickSync();
    static void install(std::function<void()> rebuildStatusMenu, std::function<void()> quickSync);
};

}  // namespace tessaly::search
