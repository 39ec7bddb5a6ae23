#pragma once

namespace tessaly::search {

// The shell's "search" hot key and menu item: shows the process's search panel, one turn of
// the event loop later.
void showSearchPanel();

}  // namespace tessaly::search
