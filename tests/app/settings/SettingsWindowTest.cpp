// The settings window and its panels as the user meets them: real widgets on the test display,
// a real clip store in a temporary HOME, dialogs answered by their buttons.
#include "app/hotkeys/ShortcutManager.h"
#include "app/settings/ClearHistoryCalls.h"
#include "app/settings/ui/AboutViewController.h"
#include "app/settings/ui/GeneralViewController.h"
#include "app/settings/ui/PrivacyViewController.h"
#include "app/settings/ui/ProgressOverlay.h"
#include "app/settings/ui/ScriptEditWindowController.h"
#include "app/settings/ui/SettingSideBar.h"
#include "app/settings/ui/SettingWindowController.h"
#include "capture/privacy/AdvancePrivacyManager.h"
#include "core/DeviceInfo.h"
#include "core/Notifications.h"
#include "platform/LoginItems.h"
#include "platform/Queues.h"
#include "platform/memory/MemorySettingsStore.h"
#include "platform/memory/RecordingHotKeyRegistry.h"
#include "service/ServiceSettings.h"
#include "store/desktop/ClipAppHelper.h"
#include "store/files/ClipFileManager.h"
#include "store/paths/PathHelper.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/Utils.h"
#include "tests/support/ClipRows.h"
#include "tests/support/RecordingAppDelegate.h"
#include "tests/support/SettingsSnapshot.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WidgetTests.h"
#include "tests/support/X11TestSession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The initializer runs before main, which registers the environment before any test starts.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::ClipDatabaseEnvironment);
using platform::testing::pumpFor;
using platform::testing::pumpUntil;

void ensureApplication() { platform::testing::ensureWidgetApplication("settings-window-test"); }

void screenshot(const QString& name) { platform::testing::saveScreen("settings-" + name, 150ms); }

// Runs the event loop until a visible top-level widget has this object name. The result is null
// when none appears in time or when the widget is not a message box, so callers check it. This
// does not drain the main queue; a box that depends on a queued job needs the next function.
QMessageBox* openBox(const QString& name) {
    QMessageBox* found = nullptr;
    pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == name && w->isVisible()) found = qobject_cast<QMessageBox*>(w);
        }
        return found != nullptr;
    });
    return found;
}

// The same, while the main queue runs: the box of a clear comes once the clear, on a queue of its
// own, has handed its count back to the main queue.
QMessageBox* openBoxAfterMainQueue(const QString& name) {
    QMessageBox* found = nullptr;
    pumpUntil([&] {
        // The cast to a reference throws if the installed queue is not the manual one, so this
        // works only after the fixture's SetUp.
        dynamic_cast<platform::ManualMainQueue&>(platform::MainQueue::shared()).drain();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == name && w->isVisible()) found = qobject_cast<QMessageBox*>(w);
        }
        return found != nullptr;
    });
    return found;
}

// Clicks a button by object name and waits for the box to go. A missing button ends this function
// but not the calling test, because a fatal assertion returns from the function it stands in.
void press(QWidget* box, const QString& buttonName) {
    auto* button = box->findChild<QAbstractButton*>(buttonName);
    ASSERT_NE(button, nullptr) << buttonName.toStdString();
    // The box may be deleted as it closes. QPointer turns null in that case, whereas the raw
    // pointer would dangle in the wait below.
    const QPointer<QWidget> guard(box);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return !guard || !guard->isVisible(); }, 5s)) << "the box closes";
}

// Closes the first button of a message box (an acknowledgement).
void dismiss(QMessageBox* box) {
    ASSERT_NE(box, nullptr);
    const QPointer<QWidget> guard(box);
    box->buttons().first()->click();
    EXPECT_TRUE(pumpUntil([&] { return !guard || !guard->isVisible(); }, 5s)) << "the box closes";
}

// Builds the whole settings window over replaceable parts: hot keys in memory, an autostart folder
// that is temporary, and callbacks that count or record. Tests click real widgets, then look at
// the stored settings, the counters or the next dialog. Work reaches the main queue only when a
// test drains it, so a test can look at the state before and after a queued step.
class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp leaves out the test body, but GoogleTest still calls TearDown, which
        // then runs with window_ null.
        if (!platform::testing::hasDisplay()) GTEST_SKIP() << "no X display";
        ensureApplication();
        // The installed queue is a copy that is expected to share its jobs with queue_, so
        // draining queue_ runs what the app posted.
        platform::MainQueue::install(std::make_unique<platform::ManualMainQueue>(queue_));
        // The clip store is shared by all tests of the program; the row counts below assume it
        // starts empty.
        test::clearHistory();
        shortcuts_.emplace(hotKeySettings_, registry_, queue_, ShortcutManager::Actions{});
        shortcuts_->start();
        loginItems_.emplace(autostart_.path());
        // Links the app would open are recorded by this delegate, and the tests compare its list.
        ClipAppHelper::sharedInstance().setDelegate(links_);
        // The login state is passed as a function, not as a value, so a test changes it for the
        // window by setting loggedIn_.
        window_ = std::make_unique<SettingWindowController>(SettingsContext{
            *shortcuts_, *loginItems_, "/opt/tessaly/bin/tessaly", privacy_, [this] { return loggedIn_; },
            [this] { ++restarts_; }, [this] { ++menuBuilds_; }, [this](int page) { welcomePages_.push_back(page); }});
        window_->showWindow();
        // Clicks and screenshots need a window that is really on the screen; being visible to Qt
        // comes before the X server has exposed it.
        ASSERT_TRUE(pumpUntil(
            [this] { return window_->isVisible() && window_->windowHandle() && window_->windowHandle()->isExposed(); },
            10s));
    }

    void TearDown() override {
        // Boxes a failed test left open are closed while the window still exists.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w != window_.get() && w->isVisible()) w->close();
        }
        // The window holds references to the hot keys, the login items and the privacy manager, so
        // it goes before them. Events and queued jobs it left behind are run afterwards, while the
        // fixture's members are still alive.
        window_.reset();
        pumpFor(50ms);
        queue_.drain();
        // Puts the standard calls back, since a test may have installed its own and the installed
        // object is global.
        ClearHistoryCalls::install(std::make_unique<ClearHistoryCalls>());
        service::ServiceConfig::install(std::nullopt);
    }

    // Null when another kind of panel is shown. The panel is replaced by showPanel and by log-in
    // or log-out, so a pointer from here must be fetched again after each of these.
    template <class Panel>
    Panel* panel() {
        return qobject_cast<Panel*>(window_->currentViewController());
    }

    // Posts a log-in or log-out, which replaces the panel shown.
    void post(const char* name) {
        // The old panel can be deleted during the wait. A guarded pointer covers both outcomes: it
        // becomes null, or the window already shows another panel.
        const QPointer<QWidget> before(window_->currentViewController());
        platform::NotificationCenter::defaultCenter().post(name);
        EXPECT_TRUE(pumpUntil([&] { return before.isNull() || window_->currentViewController() != before; }, 5s));
    }

    // Until the widget, deleted later, is gone.
    static bool deleted(const QPointer<QWidget>& widget) {
        return pumpUntil(
            [&] {
                // Processing events outside a running event loop does not carry out deleteLater,
                // so the deferred deletions are sent explicitly.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return widget.isNull();
            },
            5s);
    }

    platform::testing::X11SessionLock lock_;  // the recorder grabs the keyboard; dialogs take focus
    test::SettingsSnapshot settings_;         // what a test sets (advanced privacy, pages) ends with it
    platform::ManualMainQueue queue_;
    platform::MemorySettingsStore hotKeySettings_;
    platform::RecordingHotKeyRegistry registry_;
    std::optional<ShortcutManager> shortcuts_;
    TempFolder autostart_;
    std::optional<platform::LoginItems> loginItems_;
    AdvancePrivacyManager privacy_;
    std::shared_ptr<test::RecordingAppDelegate> links_ = std::make_shared<test::RecordingAppDelegate>();
    // Set this before posting a login notification: the post carries a name and no state, and the
    // window asks for the state through its callback.
    bool loggedIn_ = false;
    int restarts_ = 0;
    int menuBuilds_ = 0;
    std::vector<int> welcomePages_;
    // Declared last so that it is destroyed first, ahead of the objects its context refers to.
    std::unique_ptr<SettingWindowController> window_;
};

// The User panel as the account subsystem would install it: a log-in form or the user's page.
void installStandInUserPanels(int* encryptCalls) {
    SettingWindowController::installUserPanelFactory([encryptCalls](bool logined, QWidget* parent) {
        auto* view = new QLabel(logined ? QStringLiteral("用户信息") : QStringLiteral("登录"), parent);
        view->setObjectName(logined ? QStringLiteral("userInfo") : QStringLiteral("userLogin"));
        view->setAlignment(Qt::AlignCenter);
        UserPanel panel{view, {}};
        // The encryption callback is set for the logged-in panel alone. Logged out it stays empty,
        // and activeEncryptPanel then has nothing to call.
        if (logined) panel.activeEncryptPINView = [encryptCalls] { ++*encryptCalls; };
        return panel;
    });
}

TEST_F(SettingsWindowTest, EveryPanelIsMadeAfreshAndTheUserPanelFollowsTheLogin) {
    int encryptCalls = 0;
    installStandInUserPanels(&encryptCalls);
    EXPECT_NE(panel<GeneralViewController>(), nullptr) << "panel 0 at set-up";
    EXPECT_TRUE(window_->sideBar()->button(0)->isChecked());
    screenshot("general");

    // Guarded so that the test can see the deletion; the click makes a new panel and leaves the
    // old one to a deferred delete, flushed two lines below.
    QPointer<QWidget> general = window_->currentViewController();
    QTest::mouseClick(window_->sideBar()->button(kPrivacyPanel), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(panel<PrivacyViewController>(), nullptr);
    EXPECT_TRUE(general.isNull()) << "the old panel is deleted";
    screenshot("privacy");

    window_->showPanel(kAboutPanel);
    EXPECT_NE(panel<AboutViewController>(), nullptr);
    EXPECT_TRUE(window_->sideBar()->button(kAboutPanel)->isChecked());
    screenshot("about");

    window_->showPanel(kUserPanel);
    EXPECT_EQ(window_->currentViewController()->objectName(), QStringLiteral("userLogin"));
    window_->activeEncryptPanel();
    EXPECT_EQ(encryptCalls, 0) << "nothing while logged out";

    loggedIn_ = true;
    post(kUserLoginedNotification);
    EXPECT_EQ(window_->currentViewController()->objectName(), QStringLiteral("userInfo"));
    // The user panel changes with the notification itself, while the menu rebuild waits on the
    // main queue until it is drained.
    EXPECT_EQ(menuBuilds_, 0) << "the menu rebuild is queued";
    queue_.drain();
    EXPECT_EQ(menuBuilds_, 1);
    window_->activeEncryptPanel();
    EXPECT_EQ(encryptCalls, 1);
    screenshot("user-stand-in");

    loggedIn_ = false;
    post(kUserLogoutedNotification);
    EXPECT_EQ(window_->currentViewController()->objectName(), QStringLiteral("userLogin"));
    window_->activeEncryptPanel();
    EXPECT_EQ(encryptCalls, 1);

    SettingWindowController::installUserPanelFactory({});
    window_->showPanel(kUserPanel);
    EXPECT_EQ(window_->currentViewController()->objectName(), QStringLiteral("emptyUserPanel"));
    window_->showPanel(7);
    EXPECT_EQ(window_->currentViewController()->objectName(), QStringLiteral("emptyUserPanel"))
        << "an unknown index keeps the panel";

    const QImage triangle = SettingSideBar::selectionImage(Qt::white);
    EXPECT_EQ(triangle.size(), QSize(12, 22));
    // The image is 22 high, so row 11 is its middle. Near the left edge the middle is opaque and
    // the top corner is clear, as a triangle pointing left requires.
    EXPECT_GT(qAlpha(triangle.pixel(1, 11)), 200) << "the tip points left";
    EXPECT_EQ(qAlpha(triangle.pixel(1, 1)), 0);
}

TEST_F(SettingsWindowTest, TheIntervalSliderStoresTenthsAndRestartsTheMonitorOncePerRelease) {
    auto* general = panel<GeneralViewController>();
    ASSERT_NE(general, nullptr);
    // The slider counts in tenths of a second, so position 6 stands for 0.6 and 15 for 1.5.
    EXPECT_EQ(general->speedSlider()->value(), 6) << "unset reads 0.6";
    EXPECT_EQ(general->speedLabel()->text(), QStringLiteral("0.6"));
    // With tracking off Qt reports a new value at the release and not for each step of a drag; the
    // single restart per drag rests on this.
    EXPECT_FALSE(general->speedSlider()->hasTracking());

    // This takes seconds, not slider steps. 0.97 is cut to 0.9, and the label shows the value as
    // stored.
    general->sliderDidMove(0.97);
    EXPECT_DOUBLE_EQ(*ClipUserDefaults::doubleForKey("CLIP_MONITOR_SPEED"), 0.9);
    EXPECT_EQ(general->speedLabel()->text(), QStringLiteral("0.9"));
    EXPECT_EQ(restarts_, 1);

    // A drag moves the knob through many values; only the release changes the setting.
    general->speedSlider()->setFocus();
    general->speedSlider()->setSliderDown(true);
    // While the slider is held, these calls move the knob from 10 to 15 without changing its
    // value, so the restart count stays at 1.
    for (int v = 10; v <= 15; ++v) general->speedSlider()->setSliderPosition(v);
    EXPECT_EQ(restarts_, 1);
    // The release turns the last position, 15, into the value: one store of 1.5 and one restart
    // for the six moves.
    general->speedSlider()->setSliderDown(false);
    EXPECT_EQ(restarts_, 2);
    EXPECT_DOUBLE_EQ(*ClipUserDefaults::doubleForKey("CLIP_MONITOR_SPEED"), 1.5);
    EXPECT_EQ(general->speedLabel()->text(), QStringLiteral("1.5"));

    // The start-at-login switch writes and removes the autostart entry; a fresh panel reads it.
    general->startupButton()->click();
    EXPECT_TRUE(loginItems_->contains("/opt/tessaly/bin/tessaly"));
    general->autoSetPasteboardBox()->click();
    EXPECT_TRUE(Utils::isAutoSetPasteboard());
    // Builds a new general panel, so the states checked next come from the stored settings and not
    // from the old widgets. The old pointer is replaced for the same reason.
    window_->showPanel(kGeneralPanel);
    general = panel<GeneralViewController>();
    EXPECT_TRUE(general->startupButton()->isChecked());
    EXPECT_TRUE(general->autoSetPasteboardBox()->isChecked());
    EXPECT_EQ(general->speedSlider()->value(), 15);
    general->startupButton()->click();
    // Switching the login item off deletes its file instead of marking it hidden.
    EXPECT_FALSE(fs::exists(loginItems_->entryFile()));

    QTest::mouseClick(window_->findChild<QPushButton*>("searchShortcutButton"), Qt::LeftButton);
    QWidget* sheet = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        sheet = window_->findChild<QWidget*>("searchShortcutSheet");
        return sheet && sheet->isVisible();
    }));
    screenshot("general-search-shortcut-sheet");
    // Clicks the first push button found in the sheet, which has to close it; the sheet must then
    // be gone from the window, not just hidden.
    QTest::mouseClick(sheet->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return window_->findChild<QWidget*>("searchShortcutSheet") == nullptr; }));
}

// Favourites and history clips with content files.
struct ClearFixture {
    ClearFixture() {
        for (const char* name : {"fav one", "fav two"}) {
            test::insertRow({.name = name, .time = 1, .category = kCategoryFavourite, .favourite = 1});
            ClipFileManager::sharedInstance().saveString(name, test::hashOf(name));
        }
        for (const char* name : {"plain one", "plain two", "plain three"}) {
            test::insertRow({.name = name, .time = 2});
            ClipFileManager::sharedInstance().saveString(name, test::hashOf(name));
        }
    }
    static bool hasFile(const char* name) { return fs::exists(*PathHelper::getBaseFilePath(test::hashOf(name))); }
};

TEST_F(SettingsWindowTest, ALocalClearKeepsTheFavouritesAndSaysHowManyWent) {
    ClearFixture clips;
    int changes = 0;
    // The observer refers to the local counter, so it is removed at the end of the test.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kDataChangedNotification, [&](const platform::Notification&) { ++changes; });
    QTest::mouseClick(panel<GeneralViewController>()->clearButton(), Qt::LeftButton);
    QMessageBox* question = openBox("clearQuestion");
    ASSERT_NE(question, nullptr);
    // The two buttons are the local clear and cancel; the online clear is added as a third when
    // logged in.
    EXPECT_EQ(question->buttons().size(), 2) << "logged out: no online clear";
    screenshot("clear-question-logged-out");
    press(question, "clearLocal");

    // The local clear works on a queue of its own and reports back through the main queue, so the
    // plain openBox would wait in vain.
    QMessageBox* done = openBoxAfterMainQueue("clearDone");
    ASSERT_NE(done, nullptr);
    // The text says that three clips were cleared in all: five rows less the two favourites.
    EXPECT_EQ(done->text(), QStringLiteral("共清空了：3条"));
    screenshot("clear-done");
    dismiss(done);
    EXPECT_EQ(test::rowCount(), 2);
    EXPECT_EQ(test::rowCount("favourite = 1"), 2);
    EXPECT_TRUE(ClearFixture::hasFile("fav one"));
    EXPECT_TRUE(ClearFixture::hasFile("fav two"));
    EXPECT_FALSE(ClearFixture::hasFile("plain one"));
    // The whole clear sends one change notification, not one for each deleted row.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(ProgressOverlay::on(window_.get())->isVisible());
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(SettingsWindowTest, CancelAskedLoggedOutStaysCancelAfterALogIn) {
    ClearFixture clips;
    QTest::mouseClick(panel<GeneralViewController>()->clearButton(), Qt::LeftButton);
    QMessageBox* question = openBox("clearQuestion");
    ASSERT_NE(question, nullptr);
    // The question was built with two buttons. If the answer were judged by position together with
    // the new login state, cancel could be taken for another button.
    loggedIn_ = true;  // logged in on another path while the question is open
    press(question, "clearCancel");
    pumpFor(100ms);  // time for a clear or its box that must not come
    EXPECT_EQ(test::rowCount(), 5);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->objectName() == "clearDone" && w->isVisible());
}

TEST_F(SettingsWindowTest, AFailedOnlineClearSaysSoTwiceAndKeepsTheLocalClips) {
    ClearFixture clips;
    loggedIn_ = true;
    window_->showPanel(kGeneralPanel);
    QTest::mouseClick(panel<GeneralViewController>()->clearButton(), Qt::LeftButton);
    QMessageBox* question = openBox("clearQuestion");
    ASSERT_NE(question, nullptr);
    ASSERT_EQ(question->buttons().size(), 3);
    screenshot("clear-question-logged-in");
    press(question, "clearOnline");
    auto* overlay = ProgressOverlay::on(window_.get());
    // The overlay appears as soon as the button is pressed, before any queued work has run.
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->text(), QStringLiteral("删除中..."));
    queue_.drain();  // the clear's failure arrives
    // The failure is shown twice: first the overlay changes its text to point at the network, then
    // a box says that the clear failed.
    EXPECT_EQ(overlay->text(), QStringLiteral("清空失败(请检查网络情况)"));
    EXPECT_TRUE(overlay->isVisible());
    QMessageBox* failed = openBox("clearFailed");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text(), QStringLiteral("清空失败"));
    screenshot("clear-failed");
    // The overlay goes away by itself while the box is still open.
    EXPECT_TRUE(pumpUntil([&] { return !overlay->isVisible(); }, 1s));
    dismiss(failed);
    // The local clear follows a successful online clear, so after a failure all five rows stay.
    EXPECT_EQ(test::rowCount(), 5);
    EXPECT_TRUE(ClearFixture::hasFile("plain one"));
}

class CountingClearCalls : public ClearHistoryCalls {
public:
    void clearOnlineHistory(Completion completion) override {
        // Completes through the main queue, not inside the call, so the caller returns first as it
        // would with a real request. The count of 42 cannot be mistaken for the three clips the
        // local clear removes.
        platform::MainQueue::shared().async([completion] { completion(42); });
    }
};

TEST_F(SettingsWindowTest, ASuccessfulOnlineClearAlsoClearsLocallyAndShowsTheServicesCount) {
    ClearFixture clips;
    ClearHistoryCalls::install(std::make_unique<CountingClearCalls>());
    loggedIn_ = true;
    window_->showPanel(kGeneralPanel);
    QTest::mouseClick(panel<GeneralViewController>()->clearButton(), Qt::LeftButton);
    press(openBox("clearQuestion"), "clearOnline");
    // Runs the online completion, which starts the local clear. That clear then needs the main
    // queue once more, hence the second helper below.
    queue_.drain();
    QMessageBox* done = openBoxAfterMainQueue("clearDone");
    ASSERT_NE(done, nullptr);
    // The box shows the count the online clear gave, not the local one.
    EXPECT_EQ(done->text(), QStringLiteral("共清空了：42条"));
    dismiss(done);
    EXPECT_EQ(test::rowCount(), 2);
}

TEST_F(SettingsWindowTest, ALogOutUnderAnOpenQuestionOrEditorReplacesThePanelSafely) {
    ClearFixture clips;
    loggedIn_ = true;
    window_->showPanel(kGeneralPanel);
    QTest::mouseClick(panel<GeneralViewController>()->clearButton(), Qt::LeftButton);
    QMessageBox* question = openBox("clearQuestion");
    ASSERT_NE(question, nullptr);
    loggedIn_ = false;
    // Guarded because the panel that asked the question is about to be deleted while the question
    // stays open.
    const QPointer<QWidget> general(window_->currentViewController());
    post(kUserLogoutedNotification);  // the panel under the question is replaced
    ASSERT_TRUE(deleted(general));
    // The box outlives the panel, so its answer arrives with no panel to act on it and must be
    // dropped. The row count below shows that neither kind of clear ran.
    press(question, "clearOnline");
    queue_.drain();
    pumpFor(50ms);  // time for a clear that must not come
    EXPECT_EQ(test::rowCount(), 5) << "the answer belonged to a panel that is gone";

    window_->showPanel(kPrivacyPanel);
    Utils::setAdvancePrivacy(true);
    // Shown a second time so that the panel is built after the advanced mode was switched on; the
    // button that opens the editor is hidden otherwise.
    window_->showPanel(kPrivacyPanel);
    QTest::mouseClick(panel<PrivacyViewController>()->editScriptButton(), Qt::LeftButton);
    auto* editor = panel<PrivacyViewController>()->controllerWindow();
    ASSERT_NE(editor, nullptr);
    const QPointer<QWidget> privacy(window_->currentViewController());
    // The editor is open over the privacy panel when the login replaces that panel. It has to
    // survive and still close by its own cancel button.
    post(kUserLoginedNotification);
    ASSERT_TRUE(deleted(privacy));
    const QPointer<QWidget> shownEditor(editor);
    QTest::mouseClick(editor->findChild<QPushButton*>("ruleCancel"), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return !shownEditor || !shownEditor->isVisible(); }, 5s)) << "the editor closes";
    EXPECT_NE(panel<PrivacyViewController>(), nullptr);
}

TEST_F(SettingsWindowTest, KeywordsStopAtTwentyFiveAndTheBuiltInSwitchRebuildsThePattern) {
    auto& configure = ConfigureManager::sharedInstance();
    // Fills the list to one below the limit of 25, counting any words that are already there, so
    // one more fits and the next is refused.
    while (configure.customKeyWords().size() < 24)
        configure.addNewWord("词" + std::to_string(configure.customKeyWords().size()));
    window_->showPanel(kPrivacyPanel);
    auto* privacy = panel<PrivacyViewController>();
    ASSERT_EQ(privacy->tableView()->rowCount(), 24);
    QTest::mouseClick(privacy->addButton(), Qt::LeftButton);
    // The first click adds a row with a placeholder text meaning "new keyword", which is stored
    // like any other word.
    EXPECT_EQ(privacy->tableView()->rowCount(), 25);
    EXPECT_EQ(privacy->tableView()->item(24, 0)->text(), QStringLiteral("新关键字"));
    // At 25 words a click shows a message and changes neither the table nor the stored list.
    QTest::mouseClick(privacy->addButton(), Qt::LeftButton);
    QMessageBox* full = openBox("tooManyKeyWords");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->text(), QStringLiteral("超过最大数量"));
    screenshot("privacy-too-many");
    dismiss(full);
    EXPECT_EQ(privacy->tableView()->rowCount(), 25);
    EXPECT_EQ(configure.customKeyWords().size(), 25u);

    // Setting the text of an item has the same effect as an edit by the user, so the new word must
    // reach the stored list.
    privacy->tableView()->item(24, 0)->setText(QStringLiteral("口令"));
    EXPECT_TRUE(pumpUntil([&] { return configure.customKeyWords().back() == "口令"; }));
    EXPECT_EQ(configure.customKeyWords().back(), "口令");
    privacy->tableView()->item(24, 0)->setText(QString());
    // The row gets its old text back, which may take a turn of the event loop; the wait allows for
    // that.
    EXPECT_TRUE(pumpUntil([&] { return privacy->tableView()->item(24, 0)->text() == QStringLiteral("口令"); }));
    EXPECT_EQ(privacy->tableView()->item(24, 0)->text(), QStringLiteral("口令")) << "an empty edit is undone";

    privacy->tableView()->clearSelection();
    QTest::mouseClick(privacy->removeButton(), Qt::LeftButton);
    EXPECT_EQ(privacy->tableView()->rowCount(), 25) << "no selection, nothing removed";
    privacy->tableView()->selectRow(0);
    QTest::mouseClick(privacy->removeButton(), Qt::LeftButton);
    EXPECT_EQ(privacy->tableView()->rowCount(), 24);

    ASSERT_TRUE(privacy->defaultKeywordsButton()->isChecked());
    // The pattern begins with the built-in words, so a custom word alone could not satisfy this.
    EXPECT_TRUE(configure.keyWordsRegPattern().starts_with("名|卡"));
    privacy->defaultKeywordsButton()->click();
    EXPECT_FALSE(Utils::isAnalyseDefaultKeywords());
    // Switching the built-in words off takes them out of the pattern, yet their table keeps its
    // eight rows.
    EXPECT_EQ(configure.keyWordsRegPattern().find("password"), std::string::npos);
    EXPECT_EQ(privacy->sysKeyWordsTableView()->rowCount(), 8);
    privacy->defaultKeywordsButton()->click();
    EXPECT_NE(configure.keyWordsRegPattern().find("password"), std::string::npos);

    privacy->fileAsSecertButton()->click();
    EXPECT_FALSE(Utils::isFileAsSecert());
}

// Goes through the ways of answering the question, then switches the mode off again. The three
// refusals come before the one acceptance, so each case starts with the mode off, and the part
// after the loop can start with it on.
TEST_F(SettingsWindowTest, TheAdvancedModeIsOnOnlyAfterTheUserSaysSo) {
    window_->showPanel(kPrivacyPanel);
    auto* privacy = panel<PrivacyViewController>();
    auto* advanced = privacy->advancePrivacyButton();
    EXPECT_FALSE(privacy->editScriptButton()->isVisible());
    const struct {
        const char* name;
        // The answers are functions because two of them use keys: Escape and Return must both
        // decline, so the default button may not be the one that enables the mode.
        std::function<void(QMessageBox*)> answer;
        bool on;
    } answers[] = {
        {"cancel", [](QMessageBox* box) { press(box, "advanceCancel"); }, false},
        {"escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
        {"return takes the default", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, false},
        {"enable", [](QMessageBox* box) { press(box, "advanceEnable"); }, true},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        // A click would normally check the box at once. The panel has to take that back until the
        // question is answered.
        advanced->click();
        QMessageBox* question = openBox("advanceQuestion");
        ASSERT_NE(question, nullptr);
        EXPECT_FALSE(advanced->isChecked()) << "not shown on before the answer";
        EXPECT_FALSE(Utils::isAdvancePrivacy());
        if (a.on) screenshot("privacy-advanced-question");
        // The answer may delete the box, so the wait below uses a guarded pointer.
        const QPointer<QWidget> guard(question);
        a.answer(question);
        ASSERT_TRUE(pumpUntil([&] { return !guard || !guard->isVisible(); }, 5s)) << "the question closes";
        EXPECT_EQ(Utils::isAdvancePrivacy(), a.on);
        EXPECT_EQ(advanced->isChecked(), a.on);
        EXPECT_EQ(privacy->editScriptButton()->isVisible(), a.on);
    }
    // The mode is on from the last case, so this click switches it off, and that must take effect
    // without a question.
    advanced->click();
    pumpFor(50ms);  // time for a question that must not come
    EXPECT_FALSE(Utils::isAdvancePrivacy()) << "off without asking";
    EXPECT_FALSE(privacy->editScriptButton()->isVisible());
    for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(w->objectName() == "advanceQuestion" && w->isVisible());
    }
}

TEST_F(SettingsWindowTest, TheEditorSavesOnlyARuleThatPassesItsTrial) {
    Utils::setAdvancePrivacy(true);
    window_->showPanel(kPrivacyPanel);
    auto* privacy = panel<PrivacyViewController>();
    QTest::mouseClick(privacy->editScriptButton(), Qt::LeftButton);
    // The panel gives out its open editor here, and null once the editor has closed; later steps
    // use this to see the closing.
    ScriptEditWindowController* editor = privacy->controllerWindow();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return editor->isVisible(); }));
    EXPECT_TRUE(editor->isModal() || editor->windowModality() == Qt::WindowModal);
    EXPECT_EQ(editor->luaLabel()->text(), QStringLiteral("lua:502"));
    // With no rule stored the editor starts with the default script.
    EXPECT_EQ(editor->textEditView()->toPlainText().toStdString(), *privacy_.defaultScript());
    screenshot("rule-editor");

    // This is valid Lua but defines no main, so a check of the syntax alone would let it pass.
    editor->textEditView()->setPlainText(QStringLiteral("x = 1"));
    QTest::mouseClick(editor->findChild<QPushButton*>("ruleTest"), Qt::LeftButton);
    EXPECT_FALSE(editor->errorLabelView()->text().isEmpty());
    screenshot("rule-editor-error");
    // Done runs the trial itself instead of relying on the test button. A rule that fails brings a
    // message, the editor stays open and nothing is stored.
    QTest::mouseClick(editor->findChild<QPushButton*>("ruleDone"), Qt::LeftButton);
    QMessageBox* refused = openBox("ruleRefused");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->text(), QStringLiteral("错啦!"));
    EXPECT_TRUE(refused->informativeText().startsWith(QStringLiteral("不能正确运行! 这里有问题:")));
    screenshot("rule-refused");
    dismiss(refused);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(ClipUserDefaults::stringForKey("privacy_script"));

    const QString rule =
        QStringLiteral("function main(t, e, c) if c:find('secret', 1, true) then return 1 end return 0 end");
    editor->textEditView()->setPlainText(rule);
    QTest::mouseClick(editor->findChild<QPushButton*>("ruleTest"), Qt::LeftButton);
    EXPECT_TRUE(editor->errorLabelView()->text().isEmpty());
    QTest::mouseClick(editor->findChild<QPushButton*>("ruleDone"), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return privacy->controllerWindow() == nullptr; }));
    EXPECT_EQ(ClipUserDefaults::stringForKey("privacy_script"), rule.toStdString());
    // The fixture's own manager gives the new result without being rebuilt: "my secret" yields 1
    // and "plain" yields 0.
    EXPECT_EQ(privacy_.saveOptionFrom("text", "", "my secret"), 1) << "the saved rule is in force";
    EXPECT_EQ(privacy_.saveOptionFrom("text", "", "plain"), 0);

    // Revert fills the default text; only Done stores it.
    QTest::mouseClick(privacy->editScriptButton(), Qt::LeftButton);
    // A new editor is opened for each edit, so the earlier pointer must not be reused. It now
    // starts with the stored rule, not the default.
    editor = privacy->controllerWindow();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->textEditView()->toPlainText(), rule);
    QTest::mouseClick(editor->findChild<QPushButton*>("ruleRevert"), Qt::LeftButton);
    EXPECT_EQ(editor->textEditView()->toPlainText().toStdString(), *privacy_.defaultScript());
    EXPECT_EQ(ClipUserDefaults::stringForKey("privacy_script"), rule.toStdString());
    QTest::mouseClick(editor->findChild<QPushButton*>("ruleCancel"), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return privacy->controllerWindow() == nullptr; }));
    EXPECT_EQ(ClipUserDefaults::stringForKey("privacy_script"), rule.toStdString());
}

// Adds an update feed on a loopback server to the settings window fixture. A test calls serveFeed
// first, then shows the panel, so that the panel finds service settings with an address to ask.
class AboutPanelTest : public SettingsWindowTest {
protected:
    void TearDown() override {
        // The thread runs only if the test served a feed. The server is stopped before the base
        // class takes the window and the configuration down.
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
        SettingsWindowTest::TearDown();
    }

    // Answers each request with one release whose link ends in its version. The status can be an
    // error while the body stays a valid feed, which separates a missing feed from an unreadable
    // one.
    void serveFeed(const std::string& version, int status = 200) {
        // Version and status are captured by value because requests arrive after this function has
        // returned.
        server_.Get("/mac_update/", [this, version, status](const httplib::Request&, httplib::Response& response) {
            ++requests_;
            response.set_content("<rss version=\"2.0\"><channel><item><title>" + version +
                                     "</title><link>https://updates.example/" + version +
                                     "</link></item></channel></rss>",
                                 "application/rss+xml");
            response.status = status;
        });
        const int port = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
        service::ServiceSettings settings;
        settings.baseUrl = "http://127.0.0.1:9";
        settings.signingKey = Bytes(32, 7);
        settings.updateBase = "http://127.0.0.1:" + std::to_string(port);
        settings.pages["home"] = "https://home.example/";
        service::ServiceConfig::install(settings);
    }

    // Pumps the GUI and drains the main queue until the update answer shows.
    QMessageBox* updateAnswer() {
        QMessageBox* found = nullptr;
        pumpUntil([&] {
            queue_.drain();
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() == "updateResult" && w->isVisible()) found = qobject_cast<QMessageBox*>(w);
            }
            return found != nullptr;
        });
        return found;
    }

    httplib::Server server_;
    std::thread thread_;
    // Atomic because the server's thread counts while the test reads.
    std::atomic<int> requests_{0};
};

TEST_F(AboutPanelTest, WithoutServiceSettingsNothingNeedsAnAddress) {
    window_->showPanel(kAboutPanel);
    auto* about = panel<AboutViewController>();
    EXPECT_EQ(about->verNumberLabel()->text().toStdString(), appVersionString());
    // With neither service settings nor stored addresses, each of the three buttons has nowhere to
    // go and is disabled.
    EXPECT_FALSE(about->checkUpdate()->isEnabled());
    EXPECT_FALSE(about->homeButton()->isEnabled());
    EXPECT_FALSE(about->newFeaturesButton()->isEnabled());

    // Addresses in the user settings are enough for the home and new features buttons, even
    // without service settings. The panel is shown again so that it reads them.
    ClipUserDefaults::setString("homepage", "https://stored.example/");
    ClipUserDefaults::setString("welcomeURL", "https://welcome.example/");
    window_->showPanel(kAboutPanel);
    about = panel<AboutViewController>();
    QTest::mouseClick(about->homeButton(), Qt::LeftButton);
    QTest::mouseClick(about->newFeaturesButton(), Qt::LeftButton);
    EXPECT_EQ(links_->urls(), std::vector<std::string>{"https://stored.example/"});
    // The new features button asks for welcome page 3 through the window's callback; the list
    // above shows that it opened no link.
    EXPECT_EQ(welcomePages_, std::vector<int>{3});
}

TEST_F(AboutPanelTest, ANewerVersionIsAnnouncedWithItsLinkAndAnEmptyHomepageUsesTheServicesPage) {
    serveFeed("99.0");
    // An empty stored address counts as none, so the button takes the home page from the service
    // settings.
    ClipUserDefaults::setString("homepage", "");
    window_->showPanel(kAboutPanel);
    auto* about = panel<AboutViewController>();
    EXPECT_EQ(requests_, 0) << "no newer version stored: no check on load";
    QTest::mouseClick(about->homeButton(), Qt::LeftButton);
    EXPECT_EQ(links_->urls(), std::vector<std::string>{"https://home.example/"});

    QTest::mouseClick(about->checkUpdate(), Qt::LeftButton);
    QMessageBox* answer = updateAnswer();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->text(), QStringLiteral("发现新版本 99.0"));
    screenshot("about-update-newer");
    // Opening the update must use the link of the release in the feed, which serveFeed builds from
    // the version.
    press(answer, "updateOpen");
    EXPECT_EQ(links_->urls().back(), "https://updates.example/99.0");

    // With a stored version above the running one, showing the panel starts a check by itself.
    // That makes two requests in all: the click before and this one.
    ClipUserDefaults::setString("newversion", "99.0");
    window_->showPanel(kAboutPanel);
    answer = updateAnswer();
    ASSERT_NE(answer, nullptr) << "a stored newer version checks as the panel opens";
    EXPECT_EQ(requests_, 2);
    dismiss(answer);
}

// The feed's server answers 404 (the menu may still announce a version from the start-up check):
// the message says the feed is missing, not that the network failed, and it takes the keys each
// time over the settings window.
TEST_F(AboutPanelTest, AMissingFeedIsNotBlamedOnTheNetworkAndItsMessageTakesTheKeysEachTime) {
    // The body is a valid feed with a newer version, so a checker that ignored the status would
    // announce 99.0.
    serveFeed("99.0", 404);
    window_->showPanel(kAboutPanel);
    // Done twice because the second message must take the keyboard as the first did, after the
    // window has had it back in between.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        QTest::mouseClick(panel<AboutViewController>()->checkUpdate(), Qt::LeftButton);
        QMessageBox* answer = updateAnswer();
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->text(), QStringLiteral("检查更新失败"));
        EXPECT_TRUE(answer->informativeText().contains(QStringLiteral("404")))
            << answer->informativeText().toStdString();
        // The message names the status and must not contain the word for "network".
        EXPECT_FALSE(answer->informativeText().contains(QStringLiteral("网络")));
        EXPECT_EQ(answer->parentWidget(), window_.get());
        // Being visible is not enough: the window manager hands over the focus a little later, so
        // this waits until the message is the active window.
        EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == answer; }))
            << "the message has the keys, not "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
        if (attempt == 0) screenshot("about-update-feed-missing");
        dismiss(answer);
    }
}

TEST_F(AboutPanelTest, TheRunningVersionIsUpToDate) {
    // The feed offers exactly the running version. An equal version is not newer, so the answer
    // has to be that the app is up to date.
    serveFeed(appShortVersion());
    window_->showPanel(kAboutPanel);
    QTest::mouseClick(panel<AboutViewController>()->checkUpdate(), Qt::LeftButton);
    QMessageBox* answer = updateAnswer();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->text(), QStringLiteral("已是最新版本"));
    screenshot("about-update-current");
    dismiss(answer);
}

}  // namespace
}  // namespace tessaly
