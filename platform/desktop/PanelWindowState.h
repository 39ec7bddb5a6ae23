#pragma once

namespace tessaly::platform {

// Asks the window manager (EWMH) to show a shown floating panel on every desktop and to leave it
// out of task bars and pagers. Nothing without an X display or a window manager.
void markFloatingPanel(unsigned long window);

}  // namespace tessaly::platform
