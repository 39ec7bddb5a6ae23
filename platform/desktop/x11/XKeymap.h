#pragma once

#include <optional>

struct _XDisplay;

namespace tessaly::platform {

// The key code that types the keysym at the base level of the current layout group (else of the
// first group). Asks the X server for the keymap on every call, so a layout switched since
// (setxkbmap) is honoured. Where several keys type it, the highest key code wins.
std::optional<unsigned> keycodeForKeysym(_XDisplay* display, unsigned long keysym);

}  // namespace tessaly::platform
