// The tray icon's spinner and its image, on Qt's off-screen platform.
#include "CaptureFixture.h"
#include "ShellRecorders.h"

#include "app/ui/Images.h"
#include "app/ui/MenuController.h"
#include "app/ui/StatusBarController.h"
#include "platform/memory/RecordingUserNotifier.h"
#include "tests/support/Waits.h"
#include "widgets/ClipMenu.h"

#include <QApplication>
#include <QPalette>
#include <QSystemTrayIcon>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly::test {
namespace {

// Puts a real MenuController on top of the capture fixture, with recording collaborators around
// it, so that the status bar is tested against a menu that can be built and shown. The base set-up
// and start() run first because the menu is built from controller_.
class StatusBarControllerTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        start();
        menu_ = std::make_unique<MenuController>(MenuActions::Collaborators{
            *controller_, service_, sync_, plugins_, windows_, notifier_, nullptr, nullptr, nullptr, nullptr, nullptr});
    }
    void TearDown() override {
        // The menu was built from the base fixture's controller_, so it goes before the base takes
        // its own parts down.
        menu_.reset();
        CaptureTest::TearDown();
    }
    RecordingService service_;
    RecordingSync sync_;
    ListedPlugins plugins_;
    RecordingWindows windows_;
    platform::RecordingUserNotifier notifier_;
    std::unique_ptr<MenuController> menu_;
};

TEST_F(StatusBarControllerTest, DownloadProgressRunsTheSpinnerUntilItIsDone) {
    StatusBarController status(*menu_, sync_);
    auto observer = sync_.globalProgress();
    ASSERT_TRUE(observer);  // registered, and kept only weakly
    const struct {
        float progress;
        bool loading;
    } reports[] = {{0.5f, true}, {0.7f, true}, {1.0f, false}, {std::nanf(""), true}, {1.5f, false}, {0.0f, true}};
    // The latest report alone decides: 0.7 is loading, 1.0 and anything above it is done, and 0.0
    // after 1.5 starts the spinner again. NaN is neither below nor above 1 and counts as loading.
    for (const auto& report : reports) {
        SCOPED_TRACE(report.progress);
        observer->setProgress(report.progress, false);
        EXPECT_EQ(status.isLoading(), report.loading);
    }
    observer.reset();
}

// Start-up shows the icon while the clip store opens and gives it the menu afterwards.
TEST_F(StatusBarControllerTest, AClickBeforeThereIsAMenuPopsItUpOnceItIsGiven) {
    StatusBarController status(sync_);
    // The signal is emitted by hand in place of a real click. With no menu to show, the controller
    // can only remember it.
    emit status.trayItem().activated(QSystemTrayIcon::Trigger);
    QApplication::processEvents();
    EXPECT_TRUE(status.holdsClick());

    // Taking the menu uses up the held click at once, but the pop-up waits for the event loop.
    // Shown inside setMenu(), the menu would appear before buildMenu() has run.
    status.setMenu(*menu_);
    menu_->buildMenu();  // start-up builds it in the same turn of the event loop
    EXPECT_FALSE(menu_->mainMenu()->isVisible());
    EXPECT_FALSE(status.holdsClick());
    // Events are processed while polling, since the postponed pop-up cannot run without the event
    // loop.
    ASSERT_TRUE(test::pollUntil([&] { return menu_->mainMenu()->isVisible(); }, std::chrono::seconds(1),
                                std::chrono::milliseconds(10), [] { QApplication::processEvents(); }));
    EXPECT_GT(menu_->mainMenu()->actions().size(), 0);
    menu_->mainMenu()->hide();

    // From now on a click pops it up at once, and nothing is held.
    emit status.trayItem().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(menu_->mainMenu()->isVisible());
    EXPECT_FALSE(status.holdsClick());
    menu_->mainMenu()->hide();
}

TEST_F(StatusBarControllerTest, WithoutAClickGivingTheMenuShowsNothing) {
    StatusBarController status(sync_);
    status.setMenu(*menu_);
    menu_->buildMenu();
    // Gives a postponed pop-up its turn; without this the check below would pass even with one
    // still pending.
    QApplication::processEvents();
    EXPECT_FALSE(menu_->mainMenu()->isVisible());
}

TEST_F(StatusBarControllerTest, TheIconReadsOnAnyPanelAndTheSpinnerTurnsOverIt) {
    StatusBarController status(*menu_, sync_);
    EXPECT_EQ(status.iconName(), "task-icon-darkmode");
    QPalette dark = QApplication::palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    // The palette belongs to the whole application, so a default one is set again after the
    // checks, or later tests would run in dark mode.
    QApplication::setPalette(dark);
    QApplication::processEvents();
    EXPECT_TRUE(StatusBarController::isDarkMode());
    EXPECT_EQ(status.iconName(), "task-icon-darkmode");
    QApplication::setPalette(QPalette());

    const QImage plain = imageNamed("task-icon-darkmode");
    ASSERT_FALSE(plain.isNull());
    const QImage first = StatusBarController::spinnerFrame("task-icon-darkmode", 0).pixmap(plain.size()).toImage();
    const QImage second = StatusBarController::spinnerFrame("task-icon-darkmode", 1).pixmap(plain.size()).toImage();
    EXPECT_NE(first, second);
    // QImage's comparison also looks at the pixel format. Without the conversion the images could
    // differ by format alone, and the check would pass with no spinner drawn.
    EXPECT_NE(first.convertToFormat(plain.format()), plain);
    for (const char* name : {"task-icon", "important", "file_icon", "search", "unlock", "ic_exit_to_app_18pt"}) {
        EXPECT_FALSE(imageNamed(name).isNull()) << name;
    }
    EXPECT_LE(imageNamed("search").width(), 16);  // menu images stay at the small-icon size
}

}  // namespace
}  // namespace tessaly::test
