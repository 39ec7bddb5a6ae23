/*
 * Pastes by sending Ctrl+V as synthetic key events through XTest, over an X connection of its own.
 * The caller first records the active window and later posts the keystroke, which gives that
 * window the focus back, looks up the key codes and sends the events. One mutex covers both steps,
 * since they share the connection and the recorded window.
 */
#include "core/Replaceable.h"
#include "platform/desktop/KeySender.h"
#include "platform/desktop/x11/XFocus.h"
#include "platform/desktop/x11/XKeymap.h"

#include <spdlog/spdlog.h>

#include <mutex>
#include <utility>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tessaly::platform {

namespace {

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

    bool postPasteKeystroke() override {
        std::lock_guard lock(mutex_);
        if (!hasXTest_) {
            spdlog::error("No event source");
            return false;
        }
        // Taking the window resets the record to 0, so it serves one paste; with 0 the focus is
        // left as it is.
        if (const Window window = std::exchange(remembered_, 0)) {
            if (!giveFocusBack(display_, window))
                spdlog::warn("Paste: the window of the paste did not get the focus back");
        }
        auto control = keycodeForKeysym(display_, XK_Control_L);
        if (!control) control = keycodeForKeysym(display_, XK_Control_R);
        const auto v = keycodeForKeysym(display_, XK_v);
        if (!control || !v) {
            spdlog::warn("Paste: no key types Ctrl and \"v\" in the current keyboard layout");
            return false;
        }
        // Control goes down before "v" and comes up after it, otherwise a plain "v" would be
        // typed. Each press has its release, so no key stays held.
        XTestFakeKeyEvent(display_, *control, True, CurrentTime);
        XTestFakeKeyEvent(display_, *v, True, CurrentTime);
        XTestFakeKeyEvent(display_, *v, False, CurrentTime);
        XTestFakeKeyEvent(display_, *control, False, CurrentTime);
        // Xlib buffers requests; XSync sends them and waits until the server has processed them.
        XSync(display_, False);
        return true;
    }

private:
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
