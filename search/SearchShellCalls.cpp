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

}  // namespace tessaly::search
