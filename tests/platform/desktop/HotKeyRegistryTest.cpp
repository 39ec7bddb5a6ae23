#include "platform/KeyTable.h"
#include "platform/desktop/x11/X11HotKeyRegistry.h"
#include "tests/support/X11TestSession.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <initializer_list>
#include <vector>

// Last: Xlib defines names such as None and Bool.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tessaly::platform {
namespace {

using namespace std::chrono_literals;
using testing::LayoutSwitch;
using testing::pumpFor;
using testing::pumpUntil;
using testing::runProgram;

// X keycodes are evdev codes plus 8: Ctrl is 29 + 8 = 37 and Alt is 56 + 8 = 64.
constexpr unsigned kControlKey = 37;
constexpr unsigned kAltKey = 64;
constexpr unsigned kVKey = 55;  // the V place; types "k" under Dvorak
// On this platform kCommand stands for Ctrl and kOption for Alt; key code 9 is the V place,
// keycode 55.
constexpr KeyCombination kCtrlAltV{9, modifier::kCommand | modifier::kOption};

// Counts the key presses the X server delivers for a keycode, repeats included, before the
// registry sees them.
class PressCounter : public QAbstractNativeEventFilter {
public:
    explicit PressCounter(unsigned keycode) : keycode_(keycode) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~PressCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The mask drops the top bit, which marks events sent by another client. The type is
        // checked first, as detail is a keycode only in key events.
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS &&
            reinterpret_cast<xcb_key_press_event_t*>(event)->detail == keycode_)
            ++presses;
        // False lets the event go on, so counting does not keep it from the registry.
        return false;
    }
    int presses = 0;

private:
    unsigned keycode_;
};

class HotKeyRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::hasDisplay()) GTEST_SKIP() << "no X display";
        // Has to come before any PressCounter, which installs itself on the application instance.
        testing::ensureGuiApplication();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display_, &event, &error, &major, &minor));
        XAutoRepeatOn(display_);
        registry_ = makeX11HotKeyRegistry();
    }

    void TearDown() override {
        registry_.reset();
        // Null when SetUp skipped or failed early, because TearDown runs even then.
        if (display_) {
            // Both locks would stay on in the server after this connection closes and reach the
            // next test.
            XkbLockModifiers(display_, XkbUseCoreKbd, LockMask | Mod2Mask, 0);
            XCloseDisplay(display_);
        }
    }

    // Presses the keys in order, holds them, and lets them go in reverse order.
    void press(std::initializer_list<unsigned> keycodes, std::chrono::milliseconds hold = 100ms) {
        for (unsigned k : keycodes) XTestFakeKeyEvent(display_, k, True, CurrentTime);
        // Xlib buffers requests; without the flush the keys might not be sent before the wait is
        // over.
        XFlush(display_);
        pumpFor(hold);
        std::vector<unsigned> reversed(keycodes);
        for (auto it = reversed.rbegin(); it != reversed.rend(); ++it)
            XTestFakeKeyEvent(display_, *it, False, CurrentTime);
        XFlush(display_);
        // The release is seen and the server's clock moves on: a press at the time of the last
        // release counts as a repeat. Callers also check here that nothing ran.
        pumpFor(150ms);
    }

    void pressCtrlAltV(std::chrono::milliseconds hold = 100ms) { press({kControlKey, kAltKey, kVKey}, hold); }

    testing::X11SessionLock lock_;
    Display* display_ = nullptr;
    std::unique_ptr<HotKeyRegistry> registry_;
    int fired_ = 0;
    HotKeyRegistry::Action count_ = [this] { ++fired_; };
};

TEST_F(HotKeyRegistryTest, AHeldCombinationRunsItsActionOncePerPress) {
    ASSERT_TRUE(registry_->registerHotKey(kCtrlAltV, count_));
    // Made after the registry because Qt asks the filter installed last first; it sees a press
    // even if a later filter swallows it.
    PressCounter counter(kVKey);
    pressCtrlAltV(1500ms);  // long past the auto-repeat delay
    EXPECT_EQ(fired_, 1);
    EXPECT_GT(counter.presses, 1) << "the server sent no repeats: the held key tested nothing";

    pressCtrlAltV();
    EXPECT_EQ(fired_, 2);
    // Ctrl and Alt are each left out in turn, and the count must stay at 2: the modifiers have to
    // match in full.
    press({kAltKey, kVKey});  // another combination of the same key
    press({kControlKey, kVKey});
    EXPECT_EQ(fired_, 2);
}

TEST_F(HotKeyRegistryTest, AWindowThatGrabsTheKeyboardBeforeTheReleaseLeavesTheNextPressWorking) {
    // As the status menu does: the action shows a window that takes the keyboard while the keys
    // are still down, so their release goes to that window.
    QWindow popup;
    popup.setFlags(Qt::Popup);
    popup.setGeometry(20, 20, 120, 80);
    ASSERT_TRUE(registry_->registerHotKey(kCtrlAltV, [&] {
        ++fired_;
        popup.show();
        pumpUntil([&] { return popup.isExposed(); }, 2s);
        popup.setKeyboardGrabEnabled(true);
    }));
    pressCtrlAltV(400ms);
    ASSERT_EQ(fired_, 1);
    popup.setKeyboardGrabEnabled(false);
    popup.hide();
    pumpFor(100ms);  // the ungrab goes out on Qt's connection, the next keys on ours: nothing orders them

    pressCtrlAltV();
    EXPECT_EQ(fired_, 2) << "the release into the grabbing window did not end the first press";
}

TEST_F(HotKeyRegistryTest, CapsLockAndNumLockDoNotMatter) {
    ASSERT_TRUE(registry_->registerHotKey(kCtrlAltV, count_));
    const struct {
        unsigned locks;
        const char* name;
    } cases[] = {{LockMask, "Caps Lock"}, {Mod2Mask, "Num Lock"}, {LockMask | Mod2Mask, "both"}};
    int expected = 0;
    for (const auto& c : cases) {
        // The third argument names the locks to change and the fourth those to turn on, so each
        // case also clears the lock of the one before.
        XkbLockModifiers(display_, XkbUseCoreKbd, LockMask | Mod2Mask, c.locks);
        XSync(display_, False);
        pressCtrlAltV();
        EXPECT_EQ(fired_, ++expected) << c.name;
    }
}

TEST_F(HotKeyRegistryTest, TheSamePlaceAnswersAfterTheLayoutChanged) {
    ASSERT_TRUE(registry_->registerHotKey(kCtrlAltV, count_));
    LayoutSwitch layouts;
    ASSERT_TRUE(layouts.use("dvorak"));
    pumpFor(300ms);  // the registry takes the new mapping; nothing outside it marks that done
    pressCtrlAltV();
    EXPECT_EQ(fired_, 1);
    XkbLockModifiers(display_, XkbUseCoreKbd, LockMask | Mod2Mask, Mod2Mask);
    XSync(display_, False);
    pressCtrlAltV();
    EXPECT_EQ(fired_, 2);
}

TEST_F(HotKeyRegistryTest, ACombinationAnotherProgramHoldsIsRefusedQuietly) {
    const KeyCombination ctrlAltB{0x0B, modifier::kCommand | modifier::kOption};
    const unsigned bKey = *xKeycodeForKeyCode(ctrlAltB.keyCode);
    static int xcbErrors = 0;
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.contains("XCB error")) ++xcbErrors;
    });
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XGrabKey(other, static_cast<int>(bKey), ControlMask | Mod1Mask, DefaultRootWindow(other), True, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);

    EXPECT_FALSE(registry_->registerHotKey(ctrlAltB, count_));
    pumpFor(200ms);  // time for an error that must not come
    EXPECT_EQ(xcbErrors, 0);

    // Nothing of it was kept: once the other program lets go, the combination can be had.
    XUngrabKey(other, static_cast<int>(bKey), ControlMask | Mod1Mask, DefaultRootWindow(other));
    XCloseDisplay(other);
    EXPECT_TRUE(registry_->registerHotKey(ctrlAltB, count_));
    press({kControlKey, kAltKey, bKey});
    EXPECT_EQ(fired_, 1);
    qInstallMessageHandler(previous);
}

TEST_F(HotKeyRegistryTest, UnregisteredOrSuspendedCombinationsRunNothing) {
    EXPECT_FALSE(registry_->registerHotKey({0x3F, modifier::kCommand}, count_)) << "a key outside the table";
    ASSERT_TRUE(registry_->registerHotKey(kCtrlAltV, count_));

    // Suspending counts: two calls need two resumes, and the press after the first resume must
    // still do nothing.
    registry_->suspend();
    registry_->suspend();
    pressCtrlAltV();
    registry_->resume();
    pressCtrlAltV();
    EXPECT_EQ(fired_, 0) << "still suspended once";
    registry_->resume();
    pressCtrlAltV();
    EXPECT_EQ(fired_, 1);

    // A new action for an equal combination replaces the old one.
    int other = 0;
    ASSERT_TRUE(registry_->registerHotKey(kCtrlAltV, [&] { ++other; }));
    pressCtrlAltV();
    // Still 1, so the replaced action did not run along with the new one.
    EXPECT_EQ(fired_, 1);
    EXPECT_EQ(other, 1);

    registry_->unregisterHotKey(kCtrlAltV);
    pressCtrlAltV();
    EXPECT_EQ(other, 1);
}

TEST_F(HotKeyRegistryTest, AnActionMayUnregisterItsOwnCombination) {
    // The entry being removed is the one whose action is running, so the registry must keep that
    // action alive until it returns.
    ASSERT_TRUE(registry_->registerHotKey(kCtrlAltV, [&] {
        ++fired_;
        registry_->unregisterHotKey(kCtrlAltV);
    }));
    pressCtrlAltV();
    pressCtrlAltV();
    EXPECT_EQ(fired_, 1);
}

}  // namespace
}  // namespace tessaly::platform
