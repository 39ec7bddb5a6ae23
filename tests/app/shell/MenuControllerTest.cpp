// The status menu as the user meets it, on Qt's off-screen platform: a real clip store, the
// in-memory clipboard, the menu's widgets driven with QTest.
#include "CaptureFixture.h"
#include "ShellFixture.h"
#include "ShellRecorders.h"

#include "app/ui/MenuController.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "platform/memory/RecordingUserNotifier.h"
#include "widgets/ClipMenu.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

// Gives back the first plain-text item as bytes. Without one the result is nullopt, which equals
// no string, so a paste that offered nothing can't pass as a paste of empty text.
std::optional<std::string> offeredText(const platform::MemoryPasteboard& pasteboard) {
    for (const auto& item : pasteboard.offeredItems()) {
        if (item.type == "text/plain") return std::string(item.data.begin(), item.data.end());
    }
    return std::nullopt;
}

// Matches by prefix because an item's text goes on after its title: the item for "beta" ends in
// "Ctrl+2". An alternate starts with "↑", so searching "beta" skips it and "↑beta" finds it. The
// first match wins, and nullptr means none.
QAction* actionStarting(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(text)) return action;
    }
    return nullptr;
}

// Runs a MenuController over the store, clipboard and key recorder of the capture fixture, with
// recorders standing in for the service, sync, plugins and windows. Tests open the menu, act on it
// through Qt events, settle, and then look at what was offered and pasted.
class MenuControllerTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        start();
        // The newest clip heads the menu, so these rising timestamps give gamma Ctrl+1, beta
        // Ctrl+2 and alpha Ctrl+3. The tests below count on that order.
        addClip({.text = "alpha", .timestamp = 100});
        addClip({.text = "beta", .timestamp = 200});
        addClip({.text = "gamma", .timestamp = 300});
        // The rebuild callback reads menu_ when it is called, not when it is made, so it can be
        // handed over before menu_ is assigned. It must not run until the assignment is done.
        menu_ = std::make_unique<MenuController>(MenuActions::Collaborators{
            *controller_, service_, sync_, plugins_, windows_, notifier_, [this] { menu_->buildMenu(); }, nullptr,
            [] { return false; }, [] { return false; }, nullptr});
        menu_->buildMenu();
    }
    void TearDown() override {
        // Goes before the base fixture is torn down, because the menu was built on that fixture's
        // controller_.
        menu_.reset();
        CaptureTest::TearDown();
    }
    widgets::ClipMenu* open() {
        auto* menu = menu_->mainMenu();
        menu->popup(QPoint(50, 50));
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
        return menu;
    }
    // The chosen item's action runs after the menu's event: turn the event loop, then the main queue.
    void settle() {
        // Work in either queue may put more work in the other, so a single pass could stop
        // halfway. Five rounds let such short chains run out.
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            CaptureEnvironment::mainQueue().drain();
        }
    }
    // Aims at the middle of the action's rectangle, so the menu must be open and the action
    // visible in it.
    void click(QMenu* menu, QAction* action) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        settle();
    }

    RecordingService service_;
    RecordingSync sync_;
    ListedPlugins plugins_;
    RecordingWindows windows_;
    platform::RecordingUserNotifier notifier_;
    std::unique_ptr<MenuController> menu_;
};

TEST_F(MenuControllerTest, ClickingAClipWhoseSubmenuIsOpenPastesIt) {
    auto* menu = open();
    QAction* beta = actionStarting(menu, "beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_TRUE(beta->text().endsWith("Ctrl+2"));
    // Clicking an item that has a submenu would normally just open that submenu in Qt. The test
    // sets up this very state to show that the click still pastes the clip.
    menu->setActiveAction(beta);  // highlighting builds its submenu
    ASSERT_NE(beta->menu(), nullptr);
    EXPECT_FALSE(beta->menu()->isEmpty());
    EXPECT_NE(actionStarting(beta->menu(), "删除"), nullptr);
    click(menu, beta);
    EXPECT_EQ(offeredText(pasteboard_), "beta");
    EXPECT_EQ(keys_.pastes, 1);
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(MenuControllerTest, CtrlAndADigitPastesThatClip) {
    auto* menu = open();
    // The digit counts from the newest clip, so 3 means alpha, the oldest of the three.
    QTest::keyClick(menu, Qt::Key_3, Qt::ControlModifier);
    settle();
    EXPECT_EQ(offeredText(pasteboard_), "alpha");
    EXPECT_EQ(keys_.pastes, 1);
}

TEST_F(MenuControllerTest, MetaAndAClickJoinTheTextsFromThatClipOn) {
    auto* menu = open();
    // Sends the press without a release, so Meta counts as held while the alternate is looked up
    // and clicked. The release follows after the click.
    QTest::keyPress(menu, Qt::Key_Meta, Qt::MetaModifier);
    QAction* alternate = actionStarting(menu, "↑beta");
    ASSERT_NE(alternate, nullptr);
    ASSERT_TRUE(alternate->isVisible());
    click(menu, alternate);
    QTest::keyRelease(menu, Qt::Key_Meta);
    // The join runs from the clicked clip to the newest, oldest first: beta (200), then gamma
    // (300). alpha (100) is older than beta and stays out.
    EXPECT_EQ(offeredText(pasteboard_), "beta\ngamma");
    EXPECT_EQ(keys_.pastes, 1);
}

TEST_F(MenuControllerTest, ABurstOfChangesWhileASubmenuShowsRebuildsOnceAfterItClosed) {
    auto* menu = open();
    QAction* gamma = actionStarting(menu, "gamma");
    menu->setActiveAction(gamma);
    QMenu* submenu = gamma->menu();
    submenu->popup(QPoint(300, 50));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(submenu));
    // Taken after opening, so the builds made by the fixture and by opening the menu don't count.
    const int before = menu_->buildCount();
    for (int i = 0; i < 20; ++i) platform::NotificationCenter::defaultCenter().post(kDataChangedNotification);
    // Gives a rebuild every chance to run, so an unchanged count shows that it was held back and
    // not merely still queued.
    settle();
    EXPECT_EQ(menu_->buildCount(), before);
    EXPECT_TRUE(submenu->isVisible());
    EXPECT_NE(actionStarting(submenu, "删除"), nullptr);  // still the same, whole submenu

    submenu->hide();
    menu->hide();
    settle();
    // Twenty notifications come down to one rebuild, and it takes place after both menus are
    // hidden.
    EXPECT_EQ(menu_->buildCount(), before + 1);
    EXPECT_NE(actionStarting(menu_->mainMenu(), "gamma"), nullptr);
}

}  // namespace
}  // namespace tessaly::test
