#include "PasteScene.h"

#include "platform/desktop/x11/XFocus.h"
#include "tests/support/X11TestSession.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace tessaly::platform::testing {

void KeyWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) return;
    presses.push_back({event->key(), event->modifiers(), event->nativeScanCode()});
}

namespace {

bool hasInputFocus(const QWindow& window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    XCloseDisplay(display);
    return focus == window.winId();
}

}  // namespace

void showActive(QWindow& window, int x) {
    window.setGeometry(x, 40, 200, 120);
    window.show();
    // Qt may call the window active a moment before a window manager has given it the X focus,
    // and a window manager may refuse the request of a window the user never touched: then ask
    // for it as a pager would.
    bool focused = false;
    for (int attempt = 0; attempt < 25 && !focused; ++attempt) {
        if (attempt == 0) {
            window.requestActivate();
        } else if (Display* display = XOpenDisplay(nullptr)) {
            giveFocusBack(display, window.winId());
            XCloseDisplay(display);
        }
        focused = pumpUntil([&] { return window.isActive() && hasInputFocus(window); }, std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(focused) << "the test window never got the focus";
}

ReceivedKey pasteInto(KeySender& sender, KeyWindow& target, KeyWindow& panel) {
    target.presses.clear();
    panel.presses.clear();
    showActive(target, 20);
    sender.rememberActiveWindow();
    showActive(panel, 400);
    EXPECT_TRUE(sender.postPasteKeystroke());
    EXPECT_TRUE(pumpUntil([&] { return !target.presses.empty(); })) << "no key arrived in the window of the paste";
    EXPECT_TRUE(panel.presses.empty()) << "the key went to our panel";
    return target.presses.empty() ? ReceivedKey{} : target.presses.front();
}

}  // namespace tessaly::platform::testing
