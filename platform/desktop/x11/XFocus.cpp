/*
 * Finds, identifies and hands over the X input focus, mostly by walking from the focused window up
 * through its parents until one fits or the root is reached. Windows of other programs can vanish
 * between two requests, so the entry points do this work under an ErrorTrap. Handing the focus
 * over is only a request to the server or window manager, so that path then polls until the focus
 * has arrived.
 */
#include "platform/desktop/x11/XFocus.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tessaly::platform {

namespace {

// Catches the X errors of a few requests about windows that may have gone away, which would
// otherwise end the process through Xlib's default handler.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display) {
        // Errors of requests sent earlier must still reach the previous handler, so the queue is
        // drained before the flag is cleared and the handler swapped.
        XSync(display_, False);
        failed_ = false;
        previous_ = XSetErrorHandler(&ErrorTrap::record);
    }
    ~ErrorTrap() {
        // Drains late errors while the trap is still installed; after the swap they would hit the
        // previous handler.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    // X errors arrive asynchronously, so the answer is only reliable after a round trip to the
    // server.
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
    // Static because Xlib's handler receives no user data. All traps share it and each constructor
    // clears it, so traps must not be nested.
    static inline bool failed_ = false;
};

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

struct Property {
    Atom type = 0;                      // 0 when the window has no such property
    std::vector<unsigned long> values;  // the entries of a 32-bit property (Xlib hands each over as a long)
};

// Reads at most maxLength 32-bit units. If the property has another type than asked for, its real
// type is still filled in but no values come back; a failed request gives an empty Property.
Property readProperty(Display* display, Window window, const char* name, Atom type, long maxLength) {
    Property property;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom(display, name), 0, maxLength, False, type, &property.type, &format,
                           &count, &after, &data) != Success) {
        return {};
    }
    if (data && format == 32) {
        const auto* entries = reinterpret_cast<const unsigned long*>(data);
        property.values.assign(entries, entries + count);
    }
    if (data) XFree(data);
    return property;
}

bool windowManagerTracksActiveWindow(Display* display) {
    const auto supported = readProperty(display, DefaultRootWindow(display), "_NET_SUPPORTED", XA_ATOM, 4096).values;
    return std::find(supported.begin(), supported.end(), atom(display, "_NET_ACTIVE_WINDOW")) != supported.end();
}

Window netActiveWindow(Display* display) {
    // A length of 1 suffices for a single window; a missing property leaves the list empty and
    // yields 0.
    const auto active = readProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1).values;
    return active.size() == 1 ? active.front() : 0;
}

Window inputFocus(Display* display) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Both None (0) and PointerRoot mean that no particular window has the focus, so callers only
    // need to test for 0.
    return focus == PointerRoot ? 0 : focus;
}

Window parentOf(Display* display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A failed query returns 0, which also ends the callers' walks.
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
}

// The focus is on the window or inside it (toolkits often focus a child window).
bool focusIsIn(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    // With focus on 30, whose parent is 20 below the root, asking for 20 compares 30, then 20, and
    // answers true.
    for (Window current = inputFocus(display); current != 0 && current != root; current = parentOf(display, current)) {
        if (current == window) return true;
    }
    return false;
}

// The top-level window a window manager manages (it carries WM_STATE) that holds the window.
Window managedWindowHolding(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    for (Window current = window; current != 0 && current != root; current = parentOf(display, current)) {
        // A length of 0 transfers no data: the type alone shows whether the property exists.
        const bool managed = readProperty(display, current, "WM_STATE", AnyPropertyType, 0).type != 0;
        if (managed) return current;
    }
    return 0;
}

void requestActivation(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // sent on the user's behalf, like a pager: not a focus theft
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root with these masks, the message reaches the window manager, which selects for
    // them there.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

// The input focus is the server's own truth; the window manager's record may lag behind it.
unsigned long activeWindow(Display* display) {
    ErrorTrap trap(display);
    const Window focus = inputFocus(display);
    Window active = focus ? managedWindowHolding(display, focus) : 0;
    // Under a window manager only its clients count (not its own frames or helper windows).
    if (!active) active = windowManagerTracksActiveWindow(display) ? netActiveWindow(display) : focus;
    // After an error the walk may have stopped early, so its result is dropped.
    return trap.failed() ? 0 : active;
}

bool giveFocusBack(Display* display, unsigned long window) {
    {
        // The block ends this trap before the polling loop creates its own.
        ErrorTrap trap(display);
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes) || trap.failed()) return false;
        if (focusIsIn(display, window)) return true;
        if (windowManagerTracksActiveWindow(display)) {
            requestActivation(display, window);
        } else {
            // XSetInputFocus on a window that is not viewable is a BadMatch error.
            if (attributes.map_state != IsViewable) return false;
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
        }
        if (trap.failed()) return false;
    }
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(500);
    while (steady_clock::now() < deadline) {
        // A fresh trap each round keeps an error in one poll from spoiling the next. With 10 ms
        // pauses, 500 ms allow about 50 polls.
        ErrorTrap trap(display);
        const bool arrived = focusIsIn(display, window);
        if (arrived && !trap.failed()) return true;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
}

bool focusIsWithAnotherProgram(Display* display) {
    ErrorTrap trap(display);
    const Window focus = inputFocus(display);
    if (!focus || focus == DefaultRootWindow(display)) return false;
    const Window root = DefaultRootWindow(display);
    for (Window current = focus; current != 0 && current != root; current = parentOf(display, current)) {
        const auto pid = readProperty(display, current, "_NET_WM_PID", XA_CARDINAL, 1).values;
        // The nearest window that names a process decides. If none does, the owner is unknown and
        // the answer is false.
        if (pid.size() == 1) return !trap.failed() && pid.front() != static_cast<unsigned long>(::getpid());
    }
    return false;
}

WindowClass focusedWindowClass(Display* display) {
    ErrorTrap trap(display);
    const Window root = DefaultRootWindow(display);
    for (Window current = inputFocus(display); current != 0 && current != root; current = parentOf(display, current)) {
        XClassHint hint{};
        // A focused child often carries no class of its own, so the search goes on with its
        // parent.
        if (!XGetClassHint(display, current, &hint)) continue;
        // Copies both strings before Xlib's buffers are freed; either pointer may be null.
        WindowClass found{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return trap.failed() ? WindowClass{} : found;
    }
    return {};
}

}  // namespace tessaly::platform
