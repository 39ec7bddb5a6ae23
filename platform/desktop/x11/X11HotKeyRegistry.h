#pragma once

#include "platform/desktop/HotKeyRegistry.h"

#include <memory>

namespace tessaly::platform {

// Passive key grabs on the root window of the Qt application's X connection, one per
// Caps Lock / Num Lock variant, answered by a native event filter. Make it on the GUI thread of
// a running QGuiApplication on the xcb platform; elsewhere every registration answers false.
// Grabs follow keyboard-mapping changes (the lock and Alt/Meta modifiers are looked up again).
std::unique_ptr<HotKeyRegistry> makeX11HotKeyRegistry();

}  // namespace tessaly::platform
