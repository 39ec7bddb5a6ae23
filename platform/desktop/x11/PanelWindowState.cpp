/*
 * Asks the window manager to show a window on all desktops and to leave it out of the taskbar and
 * the pager. The requests are client messages sent to the root window, where the window manager
 * listens, so it decides whether to honour them. It acts on windows it already manages, so the
 * window should be mapped first.
 */
#include "platform/desktop/PanelWindowState.h"

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tessaly::platform {

namespace {

// One _NET_WM_STATE message carries at most two states; pass 0 as second when there is only one.
void addStates(Display* display, Window window, Atom first, Atom second) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // add
    event.xclient.data.l[1] = static_cast<long>(first);
    event.xclient.data.l[2] = static_cast<long>(second);
    event.xclient.data.l[3] = 1;  // from an application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

void markFloatingPanel(unsigned long window) {
    // Without a QGuiApplication, or on a platform other than X11, there is no display and the call
    // does nothing.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display || window == 0) return;
    addStates(display, window, XInternAtom(display, "_NET_WM_STATE_STICKY", False),
              XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False));
    addStates(display, window, XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False), 0);
    // Window managers that keep "sticky" as the desktop number of all desktops (openbox).
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_DESKTOP", False);
    event.xclient.format = 32;
    // All 32 bits set stands for all desktops instead of a desktop index.
    event.xclient.data.l[0] = 0xFFFFFFFFL;
    event.xclient.data.l[1] = 1;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // XSendEvent only fills Xlib's output buffer; the flush sends the three messages now rather
    // than with some later request.
    XFlush(display);
}

}  // namespace tessaly::platform
