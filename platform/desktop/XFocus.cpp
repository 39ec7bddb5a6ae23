/*
 * Finds the window the user works in and gives the focus back to it over plain Xlib. Both entry
 * points first ask whether the window manager lists _NET_ACTIVE_WINDOW as supported; if so they go
 * through it, otherwise they use the X input focus directly. giveFocusBack sends its request and
 * then polls until the focus has really arrived. Requests about the target window run inside an
 * ErrorTrap, since it can vanish at any moment.
 */
#include "platform/desktop/XFocus.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tessaly::platform {

namespace {

// Catches the X errors of a few requests about windows that may have gone away, which would
// otherwise end the process through Xlib's default handler.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display) {
        // Errors of earlier requests are flushed out to the previous handler first, so they are
        // not blamed on this trap.
        XSync(display_, False);
        failed_ = false;
        previous_ = XSetErrorHandler(&ErrorTrap::record);
    }
    ~ErrorTrap() {
        // Xlib reports errors late; without this round trip an error of the last request would
        // reach the restored handler.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    bool failed() {
        XSync(display_, False);
        return failed_;
    }

private:
    static int record(Display*, XErrorEvent*) {
        failed_ = true;
        return 0;
    }
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
    // Static because an X error handler receives no user pointer. Traps must therefore not be
    // nested or used from two threads: a new one resets the flag of the other.
    static inline bool failed_ = false;
};

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// A 32-bit list property of the root window (Xlib hands each entry over as a long).
std::vector<unsigned long> rootProperty(Display* display, const char* name, Atom type, long maxLength) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, DefaultRootWindow(display), atom(display, name), 0, maxLength, False, type,
                           &actualType, &format, &count, &after, &data) == Success && data) {
        // A missing property has format 0 and leaves the list empty, as does one of another type.
        if (format == 32) {
            const auto* entries = reinterpret_cast<const unsigned long*>(data);
            values.assign(entries, entries + count);
        }
        XFree(data);
    }
    return values;
}

bool windowManagerTracksActiveWindow(Display* display) {
    const auto supported = rootProperty(display, "_NET_SUPPORTED", XA_ATOM, 4096);
    return std::find(supported.begin(), supported.end(), atom(display, "_NET_ACTIVE_WINDOW")) != supported.end();
}

Window netActiveWindow(Display* display) {
    const auto active = rootProperty(display, "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
    return active.size() == 1 ? active.front() : 0;
}

Window inputFocus(Display* display) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // PointerRoot is a special value, not a window; like "no focus" it is reported as 0.
    return focus == PointerRoot ? 0 : focus;
}

// The focus is on the window or inside it (toolkits often focus a child window).
bool focusIsIn(Display* display, Window window) {
    Window current = inputFocus(display);
    const Window root = DefaultRootWindow(display);
    // Climbs from the focused window to the root. With the focus on a grandchild of the window,
    // the third step matches.
    while (current != 0 && current != root) {
        if (current == window) return true;
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // A window on the path may be destroyed during the climb, so callers need an ErrorTrap
        // around this.
        if (!XQueryTree(display, current, &rootReturn, &parent, &children, &count)) return false;
        if (children) XFree(children);
        current = parent;
    }
    return false;
}

void requestActivation(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // sent on the user's behalf, like a pager: not a focus theft
    event.xclient.data.l[1] = CurrentTime;
    // The root window with these two masks is where a window manager listens for such requests.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

unsigned long activeWindow(Display* display) {
    if (windowManagerTracksActiveWindow(display)) {
        // With no active window reported, the input focus below is the next best answer; it may be
        // a child window.
        if (Window active = netActiveWindow(display)) return active;
    }
    return inputFocus(display);
}

// True only once the focus is seen on the window. Blocks the calling thread for roughly half a
// second at most.
bool giveFocusBack(Display* display, unsigned long window) {
    const bool viaWindowManager = windowManagerTracksActiveWindow(display);
    {
        ErrorTrap trap(display);
        XWindowAttributes attributes{};
        // A destroyed window, or 0, fails here before anything is requested.
        if (!XGetWindowAttributes(display, window, &attributes) || trap.failed()) return false;
        if (viaWindowManager) {
            if (netActiveWindow(display) == window) return true;
            requestActivation(display, window);
        } else {
            if (focusIsIn(display, window)) return true;
            // X answers XSetInputFocus with an error for a window that is not viewable.
            if (attributes.map_state != IsViewable) return false;
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
        }
        if (trap.failed()) return false;
    }
    using namespace std::chrono;
    // The window manager acts on its own time, so the result is polled every 10 ms, at most about
    // 50 times. The steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = steady_clock::now() + milliseconds(500);
    while (steady_clock::now() < deadline) {
        // A fresh trap each round keeps one failed look from spoiling the next.
        ErrorTrap trap(display);
        const bool arrived = viaWindowManager ? netActiveWindow(display) == window : focusIsIn(display, window);
        if (arrived && !trap.failed()) return true;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
}

}  // namespace tessaly::platform
