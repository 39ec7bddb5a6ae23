#pragma once

#include <string>

struct _XDisplay;

namespace tessaly::platform {

// The window the user works in: _NET_ACTIVE_WINDOW where the window manager keeps it, else the
// window with the input focus; 0 when there is none.
unsigned long activeWindow(_XDisplay* display);

// Asks the window manager (or, without one, the X server) to give the window the focus again and
// waits up to half a second until it has it. False when the window is gone or did not get it.
bool giveFocusBack(_XDisplay* display, unsigned long window);

// Whether the input focus is in a window of another program (by the _NET_WM_PID of the managed
// window that holds it): the user has moved on, and nobody should take the focus from there.
bool focusIsWithAnotherProgram(_XDisplay* display);

// The WM_CLASS of the window with the input focus (of the nearest window holding it that has
// one): its instance name and its class name, empty when there is none.
struct WindowClass {
    std::string name;
    std::string className;
};
WindowClass focusedWindowClass(_XDisplay* display);

}  // namespace tessaly::platform
