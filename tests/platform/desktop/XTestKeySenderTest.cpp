/*
 * Sends paste keystrokes through the XTest sender and checks which Qt window receives them, and as
 * which key. The fixture lends its sender to the shared paste scene, which returns the key press
 * for the tests to compare. A separate test builds a sender while DISPLAY names an unreachable
 * server and reads the refusal from a captured log.
 */
#include "PasteScene.h"
#include "platform/desktop/KeySender.h"
#include "tests/support/X11TestSession.h"

#include <QGuiApplication>
#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>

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
        if (!testing::hasDisplay()) GTEST_SKIP() << "no X display";
        testing::ensureGuiApplication();
        sender_ = makeXTestKeySender();
    }

    ReceivedKey pasteInto(KeyWindow& target, KeyWindow& panel) { return testing::pasteInto(*sender_, target, panel); }

    // Declared before sender_, so the session lock is taken first and let go only after the sender
    // is destroyed.
    testing::X11SessionLock lock_;
    std::unique_ptr<KeySender> sender_;
};

TEST_F(XTestKeySenderTest, CtrlVArrivesInTheWindowThatWasActiveBeforeThePanelOnce) {
    KeyWindow target;
    KeyWindow panel;
    const ReceivedKey press = pasteInto(target, panel);
    EXPECT_EQ(press.key, Qt::Key_V);
    // The keypad flag is masked out as irrelevant, while an extra Shift or Alt would still fail
    // the comparison.
    EXPECT_EQ(press.modifiers & ~Qt::KeypadModifier, Qt::ControlModifier);
    EXPECT_TRUE(target.isActive());

    // The window is given back once: a later paste without a panel goes where the focus is.
    showActive(panel, 400);
    // Drops the press from the first paste; otherwise the check that target stays empty would fail
    // on old input.
    target.presses.clear();
    ASSERT_TRUE(sender_->postPasteKeystroke());
    EXPECT_TRUE(pumpUntil([&] { return !panel.presses.empty(); }));
    EXPECT_TRUE(target.presses.empty());
}

TEST_F(XTestKeySenderTest, TheKeyOfVIsLookedUpAgainAfterTheLayoutChanges) {
    KeyWindow target;
    KeyWindow panel;
    LayoutSwitch layouts;
    ASSERT_TRUE(layouts.use("us"));
    pumpFor(300ms);
    // The paste under the US layout comes first to give the sender a key code it could wrongly
    // hold on to: reused under Dvorak, that key would type k.
    const ReceivedKey us = pasteInto(target, panel);
    ASSERT_EQ(us.key, Qt::Key_V);

    ASSERT_TRUE(layouts.use("dvorak"));
    pumpFor(300ms);  // Qt takes up the new keymap
    const ReceivedKey dvorak = pasteInto(target, panel);
    EXPECT_EQ(dvorak.key, Qt::Key_V);
    EXPECT_EQ(dvorak.modifiers & ~Qt::KeypadModifier, Qt::ControlModifier);
    EXPECT_NE(dvorak.scanCode, us.scanCode) << "the key that types v on a US keyboard types k in Dvorak";
}

TEST(XTestKeySenderWithoutDisplay, LogsNoEventSourceAndPostsNothing) {
    const char* display = std::getenv("DISPLAY");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv.
    const std::string saved = display ? display : "";
    ::setenv("DISPLAY", ":65000", 1);
    // Only construction sees the unreachable display. DISPLAY is put back right after it, and the
    // sender must still refuse to post.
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
    // The previous logger returns before the first assertion, since a failing ASSERT leaves the
    // function and would keep the test logger installed for later tests.
    spdlog::set_default_logger(previous);

    EXPECT_FALSE(posted);
    const auto lines = sink->last_formatted();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("No event source"), std::string::npos);
}

}  // namespace
}  // namespace tessaly::platform
