/*
 * Checks the X11 paste-key sender against a running X server, with Qt windows or an xterm as the
 * program the user pastes into. A test makes one window active, has the sender remember it, lets a
 * panel take the focus and then asks for a paste or for the focus back; the order matters, because
 * the sender goes back to what was active when it was told to remember. Helpers open their own
 * Xlib connections, apart from Qt's, to hold keys, find windows and read the focus. The last two
 * tests need no display: one covers terminal class names, the other a sender that cannot reach a
 * server.
 */
#include "PasteScene.h"
#include "platform/desktop/KeySender.h"
#include "platform/desktop/x11/TerminalClasses.h"
#include "tests/support/X11TestSession.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tessaly::platform {
namespace {

using namespace std::chrono_literals;
using testing::KeyWindow;
using testing::LayoutSwitch;
using testing::pumpFor;
using testing::pumpUntil;
using testing::ReceivedKey;
using testing::runProgram;
using testing::showActive;

class XTestKeySenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp and keeps the test body from running, so no test uses
        // sender_ while it is still null.
        if (!testing::hasDisplay()) GTEST_SKIP() << "no X display";
        testing::ensureGuiApplication();
        sender_ = makeXTestKeySender();
    }

    ReceivedKey pasteInto(KeyWindow& target, KeyWindow& panel) { return testing::pasteInto(*sender_, target, panel); }

    // Declared before sender_, so it is made first and destroyed last: the sender lives wholly
    // inside the lock's lifetime.
    testing::X11SessionLock lock_;
    std::unique_ptr<KeySender> sender_;
};

TEST_F(XTestKeySenderTest, CtrlVArrivesInTheWindowThatWasActiveBeforeThePanelOnce) {
    KeyWindow target;
    KeyWindow panel;
    const ReceivedKey press = pasteInto(target, panel);
    EXPECT_EQ(press.key, Qt::Key_V);
    // The keypad flag is masked out and the rest compared for equality, so a Shift, Alt or Meta
    // that slips in fails the test as surely as a lacking Control.
    EXPECT_EQ(press.modifiers & ~Qt::KeypadModifier, Qt::ControlModifier);
    EXPECT_TRUE(target.isActive());

    // The window is given back once: a later paste without a panel goes where the focus is.
    showActive(panel, 400);
    target.presses.clear();
    ASSERT_TRUE(sender_->postPasteKeystroke());
    // Waiting for the panel's press first gives the second keystroke time to arrive; only then
    // does an empty list at the target mean anything.
    EXPECT_TRUE(pumpUntil([&] { return !panel.presses.empty(); }));
    EXPECT_TRUE(target.presses.empty());
}

TEST_F(XTestKeySenderTest, TheKeyOfVIsLookedUpAgainAfterTheLayoutChanges) {
    KeyWindow target;
    KeyWindow panel;
    LayoutSwitch layouts;
    ASSERT_TRUE(layouts.use("us"));
    pumpFor(300ms);  // Qt takes up the keymap; nothing marks that done
    const ReceivedKey us = pasteInto(target, panel);
    ASSERT_EQ(us.key, Qt::Key_V);

    // The same sender pastes under both layouts, so a key code kept from the first paste would
    // type another letter here.
    ASSERT_TRUE(layouts.use("dvorak"));
    pumpFor(300ms);  // Qt takes up the new keymap
    const ReceivedKey dvorak = pasteInto(target, panel);
    EXPECT_EQ(dvorak.key, Qt::Key_V);
    EXPECT_EQ(dvorak.modifiers & ~Qt::KeypadModifier, Qt::ControlModifier);
    EXPECT_NE(dvorak.scanCode, us.scanCode) << "the key that types v on a US keyboard types k in Dvorak";
}

// Modifier keys held down through XTest, as the user's fingers would; let go at the end.
class HeldKeys {
public:
    // Key codes are looked up once and kept, so the destructor releases the same physical keys
    // that were pressed. XSync waits until the server has handled the presses: the keys are down
    // when the constructor returns.
    explicit HeldKeys(std::vector<KeySym> keys) : display_(XOpenDisplay(nullptr)) {
        for (const KeySym key : keys) codes_.push_back(XKeysymToKeycode(display_, key));
        for (const KeyCode code : codes_) XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XSync(display_, False);
    }
    // XCloseDisplay sends out what is still queued, so the releases need no XSync of their own.
    ~HeldKeys() {
        for (const KeyCode code : codes_) XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XCloseDisplay(display_);
    }
    // A copy would release the keys and close the display a second time.
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;
    bool allDown() {
        char keys[32] = {};
        // The server answers with one bit for each of 256 key codes: code 50 is bit 2 of byte 6,
        // since 50 / 8 is 6 and 50 % 8 is 2.
        XQueryKeymap(display_, keys);
        for (const KeyCode code : codes_) {
            if (!(keys[code / 8] & (1 << (code % 8)))) return false;
        }
        return true;
    }

private:
    Display* display_;
    std::vector<KeyCode> codes_;
};

TEST_F(XTestKeySenderTest, ModifiersTheUserHoldsAreLiftedForThePasteAndDownAgainAfterIt) {
    // The last case holds Control, which is itself part of the paste shortcut: it must still be
    // down afterwards, although the paste uses that modifier too.
    const std::vector<std::vector<KeySym>> cases = {
        {XK_Super_L}, {XK_Super_L, XK_Shift_L}, {XK_Super_L, XK_Shift_L, XK_Alt_L}, {XK_Control_L, XK_Alt_L}};
    for (const auto& keys : cases) {
        SCOPED_TRACE(::testing::Message() << keys.size() << " keys held, the first " << XKeysymToString(keys.front()));
        KeyWindow target;
        KeyWindow panel;
        // Made after the windows and so destroyed before them: the keys are let go before the next
        // case presses its own.
        HeldKeys held(keys);
        const ReceivedKey press = pasteInto(target, panel);
        EXPECT_EQ(press.key, Qt::Key_V);
        EXPECT_EQ(press.modifiers & ~Qt::KeypadModifier, Qt::ControlModifier);
        EXPECT_TRUE(held.allDown()) << "the keys the user holds are down again after the paste";
    }
}

// The first mapped window whose WM_CLASS instance name is `name`.
Window windowNamed(const char* name) {
    // Searches the direct children of the root window and answers 0 when none matches, so callers
    // can poll it until the program has opened its window.
    Display* display = XOpenDisplay(nullptr);
    Window found = 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            // A window without WM_CLASS yields no hint and nothing to free.
            if (!XGetClassHint(display, children[i], &hint)) continue;
            if (hint.res_name && std::string(hint.res_name) == name) found = children[i];
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

// The window that has the input focus, as the X server answers now.
Window inputFocus() {
    Display* display = XOpenDisplay(nullptr);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    XCloseDisplay(display);
    return focus;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A file that does not exist yet reads as empty, which lets a test poll for it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// xterm reads Ctrl+V as "insert the next character literally": there the clip comes by
// Shift+Insert, from the primary selection xterm pastes.
TEST_F(XTestKeySenderTest, AClipPastedIntoXtermArrivesAsText) {
    if (QStandardPaths::findExecutable("xterm").isEmpty()) GTEST_SKIP() << "xterm is not installed";
    QTemporaryDir folder;
    const QString received = folder.filePath("received");
    QGuiApplication::clipboard()->setText(QStringLiteral("hello"), QClipboard::Clipboard);
    // The two selections hold different texts of the same length, so only the content, not the
    // byte count, tells whether the clipboard's text reached xterm.
    QGuiApplication::clipboard()->setText(QStringLiteral("stale"), QClipboard::Selection);
    QProcess terminal;
    // Raw mode hands over each byte without waiting for Return, and head ends after five bytes,
    // the length of "hello".
    terminal.start("xterm", {"-name", "tessaly-test-xterm", "-geometry", "40x5+20+40", "-e", "sh", "-c",
                             "stty raw -echo; head -c 5 > '" + received + "'"});
    Window window = 0;
    ASSERT_TRUE(pumpUntil([&] { return (window = windowNamed("tessaly-test-xterm")) != 0; }, std::chrono::seconds(10)));
    pumpFor(500ms);  // the shell has set the terminal up
    {
        Display* display = XOpenDisplay(nullptr);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        XCloseDisplay(display);
    }
    // The focus must have settled before the sender is told to remember the active window, or it
    // would remember another one.
    ASSERT_TRUE(pumpUntil([&] { return inputFocus() == window; }, 5s));
    sender_->rememberActiveWindow();
    KeyWindow panel;
    showActive(panel, 400);
    ASSERT_TRUE(sender_->postPasteKeystroke());
    const bool arrived = pumpUntil([&] { return readAll(received).size() >= 5; });
    EXPECT_TRUE(arrived);
    EXPECT_EQ(readAll(received), QByteArray("hello"));
    EXPECT_TRUE(panel.presses.empty());
    terminal.kill();
    terminal.waitForFinished();
}

TEST_F(XTestKeySenderTest, ReturnFocusGivesTheRememberedWindowTheFocusWithoutAKeystrokeOnce) {
    KeyWindow target;
    KeyWindow panel;
    showActive(target, 20);
    sender_->rememberActiveWindow();
    showActive(panel, 400);
    EXPECT_TRUE(sender_->returnFocus());
    EXPECT_TRUE(pumpUntil([&] { return target.isActive(); }));
    pumpFor(200ms);  // time for a keystroke that must not come
    EXPECT_TRUE(target.presses.empty());
    EXPECT_TRUE(panel.presses.empty());
    EXPECT_FALSE(sender_->returnFocus()) << "the window is forgotten after it got the focus back";
}

// The panel lost the focus because the user clicked another program: the focus stays there.
TEST_F(XTestKeySenderTest, ReturnFocusLeavesTheFocusInAnotherProgram) {
    if (QStandardPaths::findExecutable("xterm").isEmpty()) GTEST_SKIP() << "xterm is not installed";
    KeyWindow target;
    showActive(target, 20);
    // A window is remembered before xterm takes the focus, so the refusal below does not come from
    // having nothing to return to.
    sender_->rememberActiveWindow();
    QProcess terminal;
    terminal.start("xterm", {"-name", "tessaly-test-other", "-geometry", "40x5+420+40"});
    Window other = 0;
    ASSERT_TRUE(pumpUntil([&] { return (other = windowNamed("tessaly-test-other")) != 0; }, std::chrono::seconds(10)));
    Display* display = XOpenDisplay(nullptr);
    // X refuses to focus a window that is not viewable, so finding it by name is not enough.
    ASSERT_TRUE(pumpUntil([&] {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, other, &attributes);
        return attributes.map_state == IsViewable;
    }));
    XSetInputFocus(display, other, RevertToParent, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(pumpUntil([&] { return inputFocus() == other; }, 5s));
    EXPECT_FALSE(sender_->returnFocus());
    pumpFor(200ms);  // time for a focus change that must not come
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, other);
    XCloseDisplay(display);
    terminal.kill();
    terminal.waitForFinished();
}

TEST(TerminalWindowClasses, KnownTerminalsByEitherWmClassNameWithoutRegardToCase) {
    for (const char* name : {"xterm", "XTerm", "URxvt", "gnome-terminal-server", "Gnome-terminal", "konsole",
                             "xfce4-terminal", "Alacritty", "kitty", "tilix", "Terminator", "st-256color"}) {
        EXPECT_TRUE(isTerminalWindowClass(name)) << name;
    }
    // Whole names count: "xterm2" and "Konsole-settings" begin with a known name and "term" is
    // part of one, yet none matches.
    for (const char* name : {"", "firefox", "xterm2", "Konsole-settings", "term"}) {
        EXPECT_FALSE(isTerminalWindowClass(name)) << name;
    }
}

TEST(XTestKeySenderWithoutDisplay, LogsNoEventSourceAndPostsNothing) {
    const char* display = std::getenv("DISPLAY");
    // Copied before setenv, which may invalidate the pointer getenv gave.
    const std::string saved = display ? display : "";
    ::setenv("DISPLAY", ":65000", 1);
    // DISPLAY names an unreachable server only while the sender is made, and is put back before
    // anything else runs.
    auto sender = makeXTestKeySender();
    if (saved.empty())
        ::unsetenv("DISPLAY");
    else
        ::setenv("DISPLAY", saved.c_str(), 1);

    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    sender->rememberActiveWindow();
    const bool posted = sender->postPasteKeystroke();
    // The old logger returns before the checks, so a failing ASSERT cannot leave the test's logger
    // in place.
    spdlog::set_default_logger(previous);

    EXPECT_FALSE(posted);
    const auto lines = sink->last_formatted();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("No event source"), std::string::npos);
}

}  // namespace
}  // namespace tessaly::platform
