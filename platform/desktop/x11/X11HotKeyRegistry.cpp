#include "platform/desktop/x11/X11HotKeyRegistry.h"

#include "platform/KeyTable.h"
#include "platform/desktop/x11/X11Modifiers.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <spdlog/spdlog.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace tessaly::platform {

namespace {

constexpr std::uint8_t kBadAccess = 10;
// Event kinds of the keyboard extension, in the byte after the response type.
constexpr std::uint8_t kXkbNewKeyboardNotify = 0;
constexpr std::uint8_t kXkbMapNotify = 1;

class X11HotKeyRegistry final : public HotKeyRegistry, public QAbstractNativeEventFilter {
public:
    X11HotKeyRegistry() {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        connection_ = x11 ? x11->connection() : nullptr;
        if (!connection_) {
            spdlog::warn("Hot keys: no X display; global hot keys are off");
            return;
        }
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_)); it.rem; xcb_screen_next(&it))
            roots_.push_back(it.data->root);
        xkbFirstEvent_ = keyboardExtensionFirstEvent();
        masks_ = readModifierMasks(connection_);
        app->installNativeEventFilter(this);
    }

    // The process's registry may outlive the application, and with it the X connection; the
    // server drops a closed connection's grabs itself.
    ~X11HotKeyRegistry() override {
        auto* app = QCoreApplication::instance();
        if (!connection_ || !app) return;
        app->removeNativeEventFilter(this);
        for (auto& r : registrations_) ungrab(r);
        xcb_flush(connection_);
    }

    bool registerHotKey(const KeyCombination& combination, Action action) override {
        if (!connection_) return false;
        for (auto& r : registrations_) {
            if (r.combination == combination) {
                r.action = std::move(action);
                return r.grabbed || suspended_ > 0;
            }
        }
        const auto keycode = xKeycodeForKeyCode(combination.keyCode);
        if (!keycode) {
            spdlog::info("Hot keys: key code {} has no key on this keyboard", combination.keyCode);
            return false;
        }
        Registration registration{combination, std::move(action), static_cast<xcb_keycode_t>(*keycode)};
        if (!grab(registration)) return false;
        if (suspended_ > 0) ungrab(registration);
        registrations_.push_back(std::move(registration));
        return true;
    }

    void unregisterHotKey(const KeyCombination& combination) override {
        for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
            if (it->combination == combination) {
                ungrab(*it);
                xcb_flush(connection_);
                registrations_.erase(it);
                return;
            }
        }
    }

    void suspend() override {
        if (suspended_++ > 0 || !connection_) return;
        for (auto& r : registrations_) ungrab(r);
        xcb_flush(connection_);
    }

    void resume() override {
        if (suspended_ == 0 || --suspended_ > 0 || !connection_) return;
        grabAll();
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) return keyPressed(*reinterpret_cast<xcb_key_press_event_t*>(event));
        if (type == XCB_KEY_RELEASE) return keyReleased(*reinterpret_cast<xcb_key_release_event_t*>(event));
        if (type == XCB_MAPPING_NOTIFY) {
            keyboardChanged();
        } else if (xkbFirstEvent_ != 0 && type == xkbFirstEvent_) {
            const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(event)[1];
            if (xkbType == kXkbNewKeyboardNotify || xkbType == kXkbMapNotify) keyboardChanged();
        }
        return false;
    }

private:
    struct Registration {
        KeyCombination combination;
        Action action;
        xcb_keycode_t keycode = 0;
        std::uint16_t modifiers = 0;  // the X modifiers grabbed, without the lock variants
        bool grabbed = false;
        bool down = false;                // pressed and not released: later presses are repeats
        xcb_timestamp_t lastRelease = 0;  // a press at the same time is a repeat, too
    };

    std::uint8_t keyboardExtensionFirstEvent() {
        static constexpr char kName[] = "XKEYBOARD";
        auto cookie = xcb_query_extension(connection_, sizeof kName - 1, kName);
        auto* reply = xcb_query_extension_reply(connection_, cookie, nullptr);
        std::uint8_t first = 0;
        if (reply && reply->present) first = reply->first_event;
        std::free(reply);
        return first;
    }

    std::vector<std::uint16_t> lockVariants() const {
        std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
        if (masks_.numLock != 0 && masks_.numLock != XCB_MOD_MASK_LOCK) {
            variants.push_back(masks_.numLock);
            variants.push_back(masks_.numLock | XCB_MOD_MASK_LOCK);
        }
        return variants;
    }

    // Grabs every lock variant on every root; on any refusal gives back what it took.
    bool grab(Registration& registration) {
        registration.modifiers = xModifiersFor(registration.combination.modifierFlags, masks_);
        std::vector<xcb_void_cookie_t> cookies;
        for (const xcb_window_t root : roots_) {
            for (const std::uint16_t variant : lockVariants()) {
                cookies.push_back(xcb_grab_key_checked(connection_, 1, root, registration.modifiers | variant,
                                                       registration.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
        }
        bool refused = false;
        std::uint8_t errorCode = 0;
        for (auto cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                refused = true;
                errorCode = error->error_code;
                std::free(error);
            }
        }
        if (refused) {
            registration.grabbed = true;  // so that ungrab gives back the variants that were taken
            ungrab(registration);
            xcb_flush(connection_);
            if (errorCode == kBadAccess) {
                spdlog::info("Hot keys: {} is taken by another program", combinationLabel(registration.combination));
            } else {
                spdlog::warn("Hot keys: the X server refused {} (error {})", combinationLabel(registration.combination),
                             errorCode);
            }
            return false;
        }
        registration.grabbed = true;
        return true;
    }

    // Ungrabbing releases only this client's grabs: a variant another program holds stays its own.
    void ungrab(Registration& registration) {
        if (!registration.grabbed) return;
        for (const xcb_window_t root : roots_)
            for (const std::uint16_t variant : lockVariants())
                xcb_ungrab_key(connection_, registration.keycode, root, registration.modifiers | variant);
        registration.grabbed = false;
        registration.down = false;
    }

    void grabAll() {
        for (auto& r : registrations_)
            if (!r.grabbed && !grab(r))
                spdlog::info("Hot keys: {} could not be taken back", combinationLabel(r.combination));
    }

    // A new keymap may move Num Lock, Alt or Super to other modifier bits: grab again.
    void keyboardChanged() {
        const X11ModifierMasks masks = readModifierMasks(connection_);
        if (masks == masks_) return;
        for (auto& r : registrations_) ungrab(r);
        masks_ = masks;
        if (suspended_ == 0) grabAll();
        xcb_flush(connection_);
    }

    bool isRoot(xcb_window_t window) const {
        for (const xcb_window_t root : roots_)
            if (root == window) return true;
        return false;
    }

    Registration* matching(xcb_keycode_t keycode, std::uint16_t state) {
        const std::uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | masks_.alt | masks_.meta;
        for (auto& r : registrations_)
            if (r.grabbed && r.keycode == keycode && (state & relevant) == r.modifiers) return &r;
        return nullptr;
    }

    bool keyPressed(const xcb_key_press_event_t& event) {
        if (!isRoot(event.event) || suspended_ > 0) return false;
        Registration* registration = matching(event.detail, event.state);
        if (!registration) return false;
        const bool repeat =
            registration->down || (registration->lastRelease != 0 && event.time == registration->lastRelease);
        registration->down = true;
        if (repeat) return true;
        Action action = registration->action;  // the action may unregister its own combination
        if (action) action();
        return true;
    }

    // An action that opens a menu or a panel may grab the keyboard while the keys are still held:
    // the release then goes to that window of ours, not to the root, and must still end the press,
    // or every later press would count as a repeat. Only a release at the root is taken from Qt.
    bool keyReleased(const xcb_key_release_event_t& event) {
        bool ours = false;
        for (auto& r : registrations_) {
            if (r.keycode == event.detail && r.down) {
                r.down = false;
                r.lastRelease = event.time;
                ours = true;
            }
        }
        return ours && isRoot(event.event);
    }

    xcb_connection_t* connection_ = nullptr;
    std::vector<xcb_window_t> roots_;
    std::uint8_t xkbFirstEvent_ = 0;
    X11ModifierMasks masks_;
    std::vector<Registration> registrations_;
    int suspended_ = 0;
};

}  // namespace

std::unique_ptr<HotKeyRegistry> makeX11HotKeyRegistry() { return std::make_unique<X11HotKeyRegistry>(); }

}  // namespace tessaly::platform
