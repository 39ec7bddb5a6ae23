#pragma once

class QKeyEvent;

namespace tessaly::platform {

// Offers a key press to the platform's input method the way the window system's delivery does
// before the focus object sees it: true when the input method took it (it composes with it, or
// hands it on to the focus object later itself). False without an input method.
bool offerToInputMethod(const QKeyEvent& event);

}  // namespace tessaly::platform
