// The usage window and its history-count sheet on the test display, against the fake's figures,
// with a real clip store: what they show, what they send, and what the local limit trims.
#include "SyncTestSupport.h"
#include "store/settings/ConfigureManager.h"
#include "sync/PullStashwell.h"
#include "sync/TrafficManager.h"
#include "sync/ui/MBHisCountViewController.h"
#include "sync/ui/TrafficView.h"
#include "sync/ui/TrafficWindowController.h"
#include "tests/support/Waits.h"
#include "tests/support/WidgetTests.h"
#include "tests/support/X11TestSession.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace tessaly::test {
namespace {

using sync::MBHisCountViewController;
using sync::TrafficManager;
using sync::TrafficWindowController;

// Qt needs the application object before the first widget is made.
void ensureApplication() { platform::testing::ensureWidgetApplication("usage-window-test"); }

void saveScreenshot(QWidget& window, const char* name) { platform::testing::saveWidget(window, name); }

// Turns both the Qt event loop and the test's main queue until the condition holds.
bool settle(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
    return test::pollUntil(
        [&] {
            QCoreApplication::processEvents();
            drainMainQueue();
            return condition();
        },
        timeout);
}
void settleFor(std::chrono::milliseconds duration) {
    settle([] { return false; }, duration);
}

class UsageWindowTest : public SyncTest {
protected:
    void SetUp() override {
        // A skip here ends SetUp and the test body does not run, but TearDown still does, with
        // window_ null.
        if (!platform::testing::hasDisplay()) GTEST_SKIP() << "no X display";
        SyncTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it has
        // to be looked for here.
        if (IsSkipped() || HasFatalFailure()) return;
        ensureApplication();
        // The window gets the shared manager, so its fetches and those of the quota state go
        // through the same object and can block each other.
        window_ = std::make_unique<TrafficWindowController>(TrafficManager::sharedInstance(),
                                                            MBHisCountViewController::defaultServices);
    }
    void TearDown() override {
        // The window goes first, while the base fixture is still up; the short wait then runs what
        // it left in the queues.
        window_.reset();
        settleFor(20ms);
        SyncTest::TearDown();
    }

    void figures(const json& traffic) { fake_->post("/_fake/quota/traffic", traffic); }
    // trafficRes stays empty until the first answer has arrived, so this works for a first opening
    // but does not wait for later ones.
    void openAndWait() {
        window_->showWindow();
        ASSERT_TRUE(settle([&] { return window_->trafficRes().has_value(); }));
    }
    // Goes through a real click on the window's button. The sheet is a child of the window, which
    // is why the tests also use findChild to see that it is gone. The result can be null, so
    // callers assert it.
    MBHisCountViewController* openSheet() {
        QTest::mouseClick(window_->hisCountButton(), Qt::LeftButton);
        auto* sheet = window_->findChild<MBHisCountViewController*>();
        EXPECT_TRUE(sheet);
        return sheet;
    }
    // isHidden reads the widget's own flag, whereas isVisible would also depend on its parents
    // being shown.
    static bool cloudListReady(MBHisCountViewController* sheet) {
        return !sheet->cloudListButton()->isHidden() && sheet->progressBar()->isHidden();
    }
    // The limits the fake was asked to set, in order; an empty array when there were none.
    json setLimits() { return fake_->get("/_fake/quota").value("set_limits", json::array()); }
    std::optional<json> pull() {
        auto request = std::make_shared<sync::PullStashwell>();
        // A flag of its own, because an empty result may also be the answer of a finished call.
        bool done = false;
        std::optional<json> result;
        request->request([&](std::optional<json> answer, int, auto) {
            result = std::move(answer);
            done = true;
        });
        EXPECT_TRUE(settle([&] { return done; }));
        return result;
    }
    static int historyRows() { return static_cast<int>(DBKeeper::hashSetOfLocalAllHistory(false).size()); }

    // Declared before the window, so the lock is released after the window has been destroyed.
    platform::testing::X11SessionLock lock_;  // the window activates itself; the sheet takes focus
    std::unique_ptr<TrafficWindowController> window_;
};

TEST_F(UsageWindowTest, ShowsTheServicesFiguresAndKeepsThemWhileAnotherFetchRuns) {
    // Binary megabytes: the labels show 80 of these as 80.00 MB and 1024 of them as 1.00 GB.
    constexpr std::int64_t MB = 1 << 20;
    figures({{"upload_size", 80 * MB},
             {"upload_limit", 100 * MB},
             {"download_size", 5 * MB},
             {"download_limit", 0},
             {"storage_used", 1024 * MB},
             {"storage_limit", 1024 * MB},
             {"storage_fav_used", 256 * MB},
             {"history_used_non_fav", 12},
             {"history_limit", 100}});
    openAndWait();
    const auto* upload = window_->uploadTrafficView();
    EXPECT_EQ(upload->usageLabel()->text(), "今日用量:");
    EXPECT_EQ(upload->limitLabel()->text(), "每日限额:");
    // The size labels hold rich text with a colour in it, so the tests look for parts and do not
    // compare the whole text.
    EXPECT_TRUE(upload->usageSizeLabel()->text().contains("80.00 MB"));
    EXPECT_TRUE(upload->usageSizeLabel()->text().contains("#ffc908")) << "more than three quarters used";
    EXPECT_EQ(upload->limitSizeLabel()->text(), "100.00 MB");
    EXPECT_TRUE(window_->downloadTrafficView()->usageSizeLabel()->text().contains("#32a864"));
    // A limit of 0 is shown as a word and not as a size, and the 5 MB used stay green.
    EXPECT_EQ(window_->downloadTrafficView()->limitSizeLabel()->text(), "暂无");
    EXPECT_EQ(window_->alertLabel()->text(), "注: 用量超过限额停止同步,第二天重置用量");
    const QString total = window_->labelTotal()->text();
    EXPECT_TRUE(total.contains("<span style=\"color:#ff3b30\">1.00 GB</span>/<span style=\"color:#007aff\">1.00 GB"))
        << total.toStdString();
    // The bars count in thousandths: 1024 of 1024 MB gives 1000, 256 of 1024 gives 250, and 12 of
    // 100 records give 120.
    EXPECT_EQ(window_->progressTotal()->value(), 1000);
    EXPECT_EQ(window_->labelFav()->text(), "云端收藏占比 (256.00 MB/1.00 GB)");
    EXPECT_EQ(window_->progressFav()->value(), 250);
    EXPECT_EQ(window_->labelNonFav()->text(), "云端非收藏历史记录 (12/100条)");
    EXPECT_EQ(window_->progressNonFav()->value(), 120);
    EXPECT_EQ(TrafficManager::sharedInstance().lightColor(), "#ffc908") << "the answer is the quota state's too";
    EXPECT_EQ(requestsTo("POST", "/traffic/statistic/"), 1);
    settleFor(100ms);
    saveScreenshot(*window_, "usage-window");

    // A fetch of the quota state is in flight (started by pushed counters): opening again sends
    // nothing, and that fetch's answer does not reach the window.
    figures({{"upload_size", 101 * MB}, {"upload_limit", 100 * MB}, {"history_limit", 100}});
    // The delay keeps the quota state's fetch in flight while the window is opened again.
    fake_->fault("/traffic/statistic/", "delay", 500, 1, {}, 600);
    TrafficManager::sharedInstance().refresh();
    window_->showWindow();
    ASSERT_TRUE(settle([] { return !TrafficManager::sharedInstance().processing(); }));
    // The answer has been handled by now; the extra time would let a wrong update of the window
    // show up before the checks.
    settleFor(50ms);
    // One request from the first opening and one from the refresh; the second opening added none.
    EXPECT_EQ(requestsTo("POST", "/traffic/statistic/"), 2);
    // The two now differ on purpose: the quota state has 101 of 100 MB, the window still shows 80.
    EXPECT_TRUE(TrafficManager::sharedInstance().isExceed());
    EXPECT_EQ(window_->uploadTrafficView()->limitSizeLabel()->text(), "100.00 MB");
    EXPECT_TRUE(window_->uploadTrafficView()->usageSizeLabel()->text().contains("80.00 MB"));

    window_->showWindow();  // the next opening fetches and shows the new figures
    ASSERT_TRUE(settle([&] { return window_->alertLabel()->text().contains("#ff3b30"); }));
    // The window has its own red, #ff3b30, which is not the #ff0808 that lightColor gives above
    // the limit.
    EXPECT_TRUE(window_->uploadTrafficView()->usageSizeLabel()->text().contains("#ff3b30"));
}

TEST_F(UsageWindowTest, TheSheetStoresTheLocalLimitOnlyWhenChosenAndChangesTheCloudLimit) {
    // The times run from 1000 to 1039, so clip 39 is the newest.
    for (int i = 0; i < 40; ++i) storeText({.name = "clip " + std::to_string(i), .time = 1000 + i});
    // A value that is among the sheet's choices, and above the 40 clips, so that the first pull
    // has nothing to trim.
    ConfigureManager::sharedInstance().setMaxHistoryCount(100);
    fake_->post("/_fake/quota/history", {{"limit", 1000}, {"rule_list", {500, 1000, 2000}}});
    figures({{"history_used_non_fav", 12}, {"history_limit", 1000}});
    openAndWait();

    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The sheet opens with the spinner showing and reveals the cloud list once the limits have
    // arrived.
    EXPECT_FALSE(sheet->progressBar()->isHidden()) << "loading the cloud limits";
    ASSERT_TRUE(settle([&] { return cloudListReady(sheet); }));
    EXPECT_EQ(sheet->listButton()->count(), 10);
    EXPECT_EQ(sheet->listButton()->currentText(), "100");
    EXPECT_EQ(sheet->cloudListButton()->count(), 3);
    EXPECT_EQ(sheet->cloudListButton()->currentText(), "1000");
    settleFor(100ms);
    saveScreenshot(*sheet, "history-count-sheet");

    // Filling the lists stored and sent nothing: a pull keeps all 40 clips.
    EXPECT_EQ(ConfigureManager::sharedInstance().maxHistoryCount(), 100);
    // Selecting the current values while filling the lists must not count as a choice, or opening
    // the sheet would already send a limit.
    EXPECT_TRUE(setLimits().empty());
    ASSERT_TRUE(pull());
    EXPECT_EQ(historyRows(), 40);

    // Two steps up the local list (a user's choice): 10 is stored, and the next pull trims to it.
    QTest::keyClick(sheet->listButton(), Qt::Key_Up);
    // A key press makes the combo box emit activated, as it does for a user; setting the index
    // from code would not.
    QTest::keyClick(sheet->listButton(), Qt::Key_Up);
    EXPECT_EQ(sheet->listButton()->currentText(), "10");
    // The choice is stored at once, but rows are removed only by the pull that follows.
    EXPECT_EQ(ConfigureManager::sharedInstance().maxHistoryCount(), 10);
    ASSERT_TRUE(pull());
    EXPECT_EQ(historyRows(), 10);
    // Ten rows from time 1039 down to 1030 are clips 39 to 30; clip 29 is the first one past the
    // limit.
    EXPECT_TRUE(rowOf("clip 39") && rowOf("clip 30") && !rowOf("clip 29")) << "the newest ten stay";

    // The cloud limit already in force sends nothing; another one is sent, and the window's line
    // follows the accepted limit without a fetch.
    emit sheet->cloudListButton()->activated(1);
    // Index 1 is 1000, the limit in force. The wait gives a request sent by mistake time to reach
    // the fake.
    settleFor(100ms);
    EXPECT_TRUE(setLimits().empty());
    QTest::keyClick(sheet->cloudListButton(), Qt::Key_Down);
    EXPECT_FALSE(sheet->progressBar()->isHidden()) << "saving";
    ASSERT_TRUE(settle([&] { return cloudListReady(sheet); }));
    // Exactly one entry, which also confirms that choosing 1000 again was not sent late.
    EXPECT_EQ(setLimits(), json::array({2000}));
    EXPECT_EQ(sheet->onlineLimit(), 2000);
    // The 12 comes from the first fetch; only the limit behind it is replaced.
    EXPECT_EQ(window_->labelNonFav()->text(), "云端非收藏历史记录 (12/2000条)");
    EXPECT_EQ(requestsTo("POST", "/traffic/statistic/"), 1);

    // An accepted limit that is not among the offered values: taken, shown, the choice stays.
    fake_->post("/_fake/quota/history", {{"limit", 2000}, {"rule_list", {500, 1000, 2000}}, {"answer_limit", 3000}});
    QTest::keyClick(sheet->cloudListButton(), Qt::Key_Up);
    // The new limit is part of the condition, since a ready list alone does not tell that the
    // answer was taken.
    ASSERT_TRUE(settle([&] { return cloudListReady(sheet) && sheet->onlineLimit() == 3000; }));
    // The key moved the list from 2000 to 1000. As 3000 has no entry, the selection stays there
    // while the sheet and the window's line use 3000.
    EXPECT_EQ(sheet->cloudListButton()->currentText(), "1000");
    EXPECT_EQ(window_->labelNonFav()->text(), "云端非收藏历史记录 (12/3000条)");
    // The plain share would be 0.004, or 4 on the bar; it is raised to 10.
    EXPECT_EQ(window_->progressNonFav()->value(), 10);  // 12/3000 is below 0.01
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(settle([&] { return !window_->findChild<MBHisCountViewController*>(); }));
}

TEST_F(UsageWindowTest, AFailedOrEmptyCloudListLeavesNothingToChoose) {
    ConfigureManager::sharedInstance().setMaxHistoryCount(123);  // not among the choices
    fake_->fault("/config/history/limit/get/", "status", 500);
    openAndWait();
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->listButton()->currentText(), "5") << "the list's own first item";
    EXPECT_EQ(ConfigureManager::sharedInstance().maxHistoryCount(), 123) << "shown, not stored";
    // The expected state looks the same as loading, so there is no change to wait for: first the
    // call must have reached the fake, then a fixed time lets its failure be handled.
    ASSERT_TRUE(settle([&] { return requestsTo("POST", "/config/history/limit/get/") == 1; }));
    settleFor(300ms);
    EXPECT_TRUE(sheet->cloudListButton()->isHidden()) << "a failed call keeps the spinner";
    EXPECT_FALSE(sheet->progressBar()->isHidden());
    sheet->close();
    // The closed sheet must be gone before the next opening, or findChild could return it in place
    // of the new one.
    ASSERT_TRUE(settle([&] { return !window_->findChild<MBHisCountViewController*>(); }));

    fake_->post("/_fake/quota/history", {{"limit", 1000}, {"rule_list", json::array()}});
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    // An answer without choices still ends the loading, unlike a failed call.
    ASSERT_TRUE(settle([&] { return cloudListReady(sheet); }));
    EXPECT_EQ(sheet->cloudListButton()->count(), 0);
    // Called directly, because an empty list offers nothing to pick. Index 0 is then past its end
    // and must send nothing.
    sheet->cloudSelected(0);
    settleFor(100ms);
    EXPECT_EQ(requestsTo("POST", "/config/history/limit/set/"), 0);
}

// The counters that come back with a clip creation reach the process's quota state (as start-up
// makes it) and start one fetch; the next creation's counters, in a lower band, start none.
class PushedQuotaTest : public SyncTest {};

TEST_F(PushedQuotaTest, AClipCreationsCountersFetchTheQuotaWhenTheBandMoves) {
    auto& traffic = TrafficManager::sharedInstance();
    // Created before the push, so that the post cannot be missed.
    NotificationLog notes({TrafficManager::TRAFFIC_CHANGED});
    // 90 of 100 puts the cached answer in the near band, which is the starting point for the
    // second creation.
    fake_->post("/_fake/quota/traffic",
                {{"upload_size", 90}, {"upload_limit", 100}, {"storage_fav_used", 1}, {"storage_limit", 1000}});
    storeText({.name = "first", .time = 100, .change = 1});
    pushAll();
    ASSERT_TRUE(waitUntil([&] { return notes.count(TrafficManager::TRAFFIC_CHANGED) == 1; }));
    EXPECT_EQ(requestsTo("POST", "/traffic/statistic/"), 1);
    EXPECT_EQ(traffic.lightColor(), "#ffc908");
    EXPECT_FALSE(traffic.isExceed());

    storeText({.name = "second", .time = 200, .change = 1});
    pushAll();
    pumpFor(200ms);
    // Proves that the second clip was really sent, so the single fetch is not due to a missing
    // push.
    EXPECT_EQ(requestsTo("POST", "/push/"), 2);
    EXPECT_EQ(requestsTo("POST", "/traffic/statistic/"), 1) << "near to low starts no fetch";
}

}  // namespace
}  // namespace tessaly::test
