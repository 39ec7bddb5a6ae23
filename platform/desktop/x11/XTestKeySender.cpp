#include "core/Replaceable.h"
#include "platform/desktop/KeySender.h"
#include "platform/desktop/x11/HeldModifiers.h"
#include "platform/desktop/x11/TerminalClasses.h"
#include "platform/desktop/x11/XFocus.h"
#include "platform/desktop/x11/XKeymap.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <spdlog/spdlog.h>

#include <mutex>
#include <utility>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tessaly::platform {

namespace {

bool focusIsOnTerminal(Display* display) {
    const WindowClass focused = focusedWindowClass(display);
    return isTerminalWindowClass(focused.name) || isTerminalWindowClass(focused.className);
}

// Terminals that paste the primary selection on Shift+Insert then paste the clip as well.
void offerClipboardTextAsPrimarySelection() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText() || !clipboard->supportsSelection()) return;
    clipboard->setText(data->text(), QClipboard::Selection);
}

class XTestKeySender final : public KeySender {
public:
    XTestKeySender() : display_(XOpenDisplay(nullptr)) {
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        // The flag can be true only with an open display, so postPasteKeystroke() tests it alone
        // before using display_.
        hasXTest_ = display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }
    ~XTestKeySender() override {
        if (display_) XCloseDisplay(display_);
    }
    XTestKeySender(const XTestKeySender&) = delete;
    XTestKeySender& operator=(const XTestKeySender&) = delete;

    void rememberActiveWindow() override {
        std::lock_guard lock(mutex_);
        if (display_) remembered_ = activeWindow(display_);
    }

    bool returnFocus() override {
        std::lock_guard lock(mutex_);
        const Window window = std::exchange(remembered_, 0);
        if (!display_ || !window) return false;
        if (focusIsWithAnotherProgram(display_)) return false;  // the user clicked elsewhere
        if (giveFocusBack(display_, window)) return true;
        spdlog::info("Focus: the window the user worked in did not get the focus back");
        return false;
    }

    bool postPasteKeystroke() override {
        std::lock_guard lock(mutex_);
        if (!hasXTest_) {
            spdlog::error("No event source");
            return false;
        }
        if (const Window window = std::exchange(remembered_, 0)) {
            if (!giveFocusBack(display_, window))
                spdlog::warn("Paste: the window of the paste did not get the focus back");
        }
        if (focusIsOnTerminal(display_)) {
            offerClipboardTextAsPrimarySelection();
            return postChord({XK_Shift_L, XK_Shift_R}, XK_Insert, "Shift and Insert");
        }
        return postChord({XK_Control_L, XK_Control_R}, XK_v, "Ctrl and \"v\"");
    }

private:
    // The modifier (either of two keys) and the key, with every modifier the user holds lifted
    // meanwhile: Ctrl+V with Super still down is Ctrl+Super+V, which no program pastes on.
    bool postChord(std::pair<KeySym, KeySym> modifier, KeySym key, const char* keysForLog) {
        auto modifierCode = keycodeForKeysym(display_, modifier.first);
        if (!modifierCode) modifierCode = keycodeForKeysym(display_, modifier.second);
        const auto keyCode = keycodeForKeysym(display_, key);
        if (!modifierCode || !keyCode) {
            spdlog::warn("Paste: no key types {} in the current keyboard layout", keysForLog);
            return false;
        }
        ModifiersLifted lifted(display_);
        XTestFakeKeyEvent(display_, *modifierCode, True, CurrentTime);
        XTestFakeKeyEvent(display_, *keyCode, True, CurrentTime);
        XTestFakeKeyEvent(display_, *keyCode, False, CurrentTime);
        XTestFakeKeyEvent(display_, *modifierCode, False, CurrentTime);
        return true;
    }

    std::mutex mutex_;
    Display* display_;
    bool hasXTest_ = false;
    Window remembered_ = 0;
};

Replaceable<KeySender>& sharedSlot() {
    static Replaceable<KeySender> slot([] { return makeXTestKeySender(); });
    return slot;
}

}  // namespace

std::unique_ptr<KeySender> makeXTestKeySender() { return std::make_unique<XTestKeySender>(); }

KeySender& KeySender::shared() { return sharedSlot().get(); }
void KeySender::install(std::unique_ptr<KeySender> sender) { sharedSlot().install(std::move(sender)); }

}  // namespace tessaly::platform
