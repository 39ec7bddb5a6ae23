/*
 * Keeps two process-wide hooks as function-local statics, created on first use, so install and the
 * callers reach the same objects whichever comes first.
 */
#include "search/SearchShellCalls.h"

namespace tessaly::search {

Hook& SearchShellCalls::rebuildStatusMenu() {
    static Hook hook;
    return hook;
}

Hook& SearchShellCalls::quickSync() {
    static Hook hook;
    return hook;
}

void SearchShellCalls::install(std::function<void()> rebuildStatusMenu, std::function<void()> quickSync) {
    // The parameters hide the accessors of the same name, hence the qualified calls.
    SearchShellCalls::rebuildStatusMenu().install(std::move(rebuildStatusMenu));
    SearchShellCalls::quickSync().install(std::move(quickSync));
}

}  // namespace tessaly::search
