/*
 * Drives the search shortcut window with made-up mouse and key events and checks what the recorder
 * shows, stores and registers. A click starts recording and suspends the registered hot keys; an
 * accepted combination passes through the ShortcutManager into the settings and the registry, and
 * the suspension ends. Settings, registry and main queue are in-memory ones, while the window is
 * real and needs an X display.
 */
#include "app/hotkeys/Shortcut.h"
#include "app/hotkeys/ShortcutManager.h"
#include "app/ui/SearchShortcutViewController.h"
#include "app/ui/ShortcutRecorder.h"
#include "platform/Queues.h"
#include "platform/memory/MemorySettingsStore.h"
#include "platform/memory/RecordingHotKeyRegistry.h"
#include "tests/support/WidgetTests.h"
#include "tests/support/X11TestSession.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessaly {
namespace {

using platform::KeyCombination;
namespace modifier = platform::modifier;
using namespace std::chrono_literals;

constexpr std::uint64_t kCtrlAlt = modifier::kCommand | modifier::kOption;
// These are X keycodes, not the key numbers that are stored: K goes in as 45 and comes out as
// 0x28.
constexpr unsigned kKKey = 45;
constexpr unsigned kVKey = 55;
constexpr unsigned kEscapeKey = 9;

void ensureApplication() { platform::testing::ensureWidgetApplication("shortcut-recorder-test"); }

// The X keycode travels as the event's native scan code. sendEvent() delivers at once, so the
// result can be checked on return.
void sendKey(QWidget* widget, unsigned xKeycode, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, xKeycode, 0, 0);
    QApplication::sendEvent(widget, &press);
}

class SearchShortcutWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::testing::hasDisplay()) GTEST_SKIP() << "no X display";
        ensureApplication();
        manager_.emplace(settings_, registry_, queue_, ShortcutManager::Actions{{}, [this] { ++panels_; }});
        manager_->start();
        window_ = std::make_unique<SearchShortcutViewController>(*manager_);
        window_->show();
        platform::testing::pumpFor(200ms);
        recorder_ = window_->shortcutView();
    }

    QString shownText() const { return recorder_->findChild<QLabel*>()->text(); }
    // Gives nullopt for a missing entry or one that is not bytes, which keeps an untouched setting
    // apart from a hot key switched off.
    std::optional<Shortcut> storedSearch() const {
        const auto value = settings_.value("shortcut_search");
        if (!value || !value->is<Bytes>()) return std::nullopt;
        return decodeShortcut(*value->get<Bytes>());
    }

    // Members are destroyed in reverse order: the window goes before the manager it uses, the
    // manager before the queue, registry and settings it was given, and the session lock last.
    platform::testing::X11SessionLock lock_;  // the recorder grabs the keyboard
    platform::MemorySettingsStore settings_;
    platform::RecordingHotKeyRegistry registry_;
    platform::ManualMainQueue queue_;
    std::optional<ShortcutManager> manager_;
    std::unique_ptr<SearchShortcutViewController> window_;
    // Belongs to window_, so it must not be used once a test has reset the window.
    ShortcutRecorder* recorder_ = nullptr;
    int panels_ = 0;
};

TEST_F(SearchShortcutWindowTest, ARecordedCombinationReplacesTheSearchHotKey) {
    EXPECT_EQ(shownText(), QStringLiteral("Ctrl+Alt+/"));
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(recorder_, &click);
    ASSERT_TRUE(recorder_->isRecording());
    EXPECT_EQ(registry_.suspended, 1) << "the grabs give way while recording";

    sendKey(recorder_, kKKey, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(recorder_->isRecording());
    EXPECT_EQ(registry_.suspended, 0);
    const KeyCombination ctrlAltK{0x28, kCtrlAlt};
    EXPECT_EQ(recorder_->value(), ctrlAltK);
    // KeyCombination takes the key first and Shortcut the modifiers first, so the same Ctrl+Alt+K
    // is written in two orders here.
    EXPECT_EQ(storedSearch(), (Shortcut{kCtrlAlt, 0x28}));
    // Key 44 with Ctrl+Alt is the default. If it stayed registered, the old and the new
    // combination would both open the panel.
    EXPECT_FALSE(registry_.isRegistered({44, kCtrlAlt}));
    EXPECT_TRUE(registry_.press(ctrlAltK));
    EXPECT_EQ(panels_, 1);
    EXPECT_EQ(shownText(), QStringLiteral("Ctrl+Alt+K"));
}

TEST_F(SearchShortcutWindowTest, RefusedCombinationsKeepRecordingAndChangeNothing) {
    recorder_->startRecording();
    // A refusal does not end the recording, so one session runs through all three: Shift alone is
    // not enough, Ctrl+Alt+V is taken, and keycode 180 cannot serve as a hot key.
    const struct {
        unsigned keycode;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* shown;
    } refusals[] = {
        {kKKey, Qt::Key_K, Qt::ShiftModifier, "请同时按住 Ctrl、Alt 或 Meta"},
        {kVKey, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier, "这个组合已被另一个快捷键使用"},
        {180, Qt::Key_HomePage, Qt::ControlModifier, "这个键不能用作快捷键"},
    };
    for (const auto& r : refusals) {
        sendKey(recorder_, r.keycode, r.key, r.modifiers);
        EXPECT_TRUE(recorder_->isRecording()) << r.shown;
        EXPECT_EQ(shownText(), QString::fromUtf8(r.shown));
    }
    sendKey(recorder_, kEscapeKey, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(recorder_->isRecording());
    EXPECT_EQ(recorder_->value(), (KeyCombination{44, kCtrlAlt}));
    // The default is in force without being written to the settings, so a cancelled recording
    // leaves no entry behind.
    EXPECT_FALSE(settings_.value("shortcut_search").has_value());
    EXPECT_EQ(registry_.suspended, 0);
}

TEST_F(SearchShortcutWindowTest, TheClearButtonSwitchesTheHotKeyOff) {
    platform::testing::saveWidget(*window_, "search-shortcut");

    recorder_->findChild<QToolButton*>()->click();
    EXPECT_EQ(recorder_->value(), std::nullopt);
    // Off is stored as a value of its own. Removing the entry would not do, because a missing one
    // means the default combination.
    EXPECT_EQ(storedSearch(), Shortcut::off());
    EXPECT_FALSE(registry_.isRegistered({44, kCtrlAlt}));
    EXPECT_EQ(shownText(), QStringLiteral("点击录制快捷键"));
    recorder_->startRecording();
    platform::testing::saveWidget(*window_, "search-shortcut-recording");

    // "完成" closes the window; a recorder that goes while recording gives the grabs back.
    window_->findChild<QPushButton*>()->click();
    EXPECT_FALSE(window_->isVisible());
    window_.reset();
    EXPECT_EQ(registry_.suspended, 0);
}

}  // namespace
}  // namespace tessaly
