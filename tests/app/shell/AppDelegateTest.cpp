// Start-up, sleep and wake, and the version check, with recorders for every part and a virtual
// clock for the timers.
#include "CaptureFixture.h"
#include "ShellRecorders.h"

#include "app/AppDelegate.h"
#include "capture/privacy/AdvancePrivacyManager.h"
#include "core/Hash.h"
#include "platform/memory/RecordingWorkspace.h"
#include "store/desktop/ClipAppHelper.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/Utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tessaly::test {
namespace {

using Strings = std::vector<std::string>;
using std::chrono::seconds;

class AppDelegateTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        // These markers outlive a delegate, which is how one launch knows of an earlier one. Left
        // over from another test, they would suppress the indexing or change the welcome page.
        for (const char* marker : {"search_indexed_1", "welcome", "welcome_5.0", "welcome_6.0", "newversion"}) {
            ClipUserDefaults::removeObjectForKey(marker);
        }
    }

    std::shared_ptr<AppDelegate> makeDelegate(const std::function<void(AppDelegate::Steps&)>& change = nullptr) {
        AppDelegate::Steps steps;
        const auto step = [this](std::string name) { return [this, name] { steps_.push_back(name); }; };
        steps.showStatusIcon = step("status icon");
        steps.openDatabase = [this](std::function<void()> opened) {
            steps_.push_back("database");
            if (holdOpen_) {
                opened_ = std::move(opened);
            } else {
                opened();
            }
        };
        steps.indexAllClips = step("index");
        steps.isLogined = [this] { return logined_; };
        steps.makeStatusItem = step("status item");
        steps.loadPrivacyRule = step("privacy rule");
        steps.registerHotKeys = step("hot keys");
        steps.startClipMonitor = step("monitor");
        steps.buildMenu = step("menu");
        steps.runLocalServer = step("server");
        steps.showWelcome = [this](int page) { steps_.push_back("welcome " + std::to_string(page)); };
        steps.hasWelcomePages = [this] { return welcomeAddress_; };
        steps.quickSync = step("quick sync");
        steps.stopClipMonitor = step("stop monitor");
        steps.closeDatabase = step("close database");
        if (change) change(steps);
        return std::make_shared<AppDelegate>(steps, workspace_, service_, clock_);
    }

    // Steps and service calls in one list, in the order they happened.
    Strings launch(AppDelegate& delegate) {
        // Both lists are emptied so that they describe this launch alone. The steps are returned
        // as a copy, which later events do not change.
        steps_.clear();
        service_.calls.clear();
        delegate.applicationDidFinishLaunching();
        return steps_;
    }
    void drain() { CaptureEnvironment::mainQueue().drain(); }
    // The repeating timer hands its ticks to a queue of its own, which posts to the main queue:
    // drain for a moment after the clock moved.
    void advance(seconds by) {
        clock_.advance(by);
        // The wait is measured in real time, since the hand-over between queues takes real time
        // however far clock_ has jumped.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        while (std::chrono::steady_clock::now() < until) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    int versionChecks() const {
        return static_cast<int>(std::count(service_.calls.begin(), service_.calls.end(), "version"));
    }

    platform::RecordingWorkspace workspace_;
    RecordingService service_;
    Strings steps_;
    bool logined_ = false;
    bool welcomeAddress_ = true;
    bool holdOpen_ = false;  // the database opens only when the test runs opened_
    std::function<void()> opened_;
};

TEST_F(AppDelegateTest, StartUpRunsItsStepsInOrder) {
    logined_ = true;
    auto delegate = makeDelegate();
    EXPECT_EQ(launch(*delegate), (Strings{"status icon", "database", "index", "status item", "privacy rule", "hot keys",
                                          "monitor", "menu", "server", "welcome 0"}));
    EXPECT_EQ(service_.calls, (Strings{"connect", "init"}));  // between the indexing and the status item
    EXPECT_EQ(ClipAppHelper::sharedInstance().delegate(), delegate);

    delegate->applicationWillTerminate();
    // steps_ still holds the ten launch entries, so only the last two are compared: the monitor
    // stops before the database closes.
    EXPECT_EQ(Strings(steps_.end() - 2, steps_.end()), (Strings{"stop monitor", "close database"}));
}

// A clipboard that notes the first poll among the steps.
class FirstPollPasteboard final : public platform::MemoryPasteboard {
public:
    explicit FirstPollPasteboard(Strings& steps) : steps_(steps) {}
    std::int64_t changeCount() const override {
        if (!polled_.exchange(true)) steps_.push_back("first poll");
        return MemoryPasteboard::changeCount();
    }

private:
    Strings& steps_;
    mutable std::atomic<bool> polled_{false};
};

// The monitor is made with the status item's menu, as the program makes it, but polls only at its
// own step: after the status item and the privacy rule, whose verdict its first capture follows.
TEST_F(AppDelegateTest, TheMonitorsFirstPollComesAtItsStepAfterTheStatusItemAndThePrivacyRule) {
    FirstPollPasteboard pasteboard(steps_);
    pasteboard.offer({{"text/plain", utf8("copied before the launch")}});
    std::unique_ptr<ClipController> monitor;
    auto delegate = makeDelegate([&](AppDelegate::Steps& steps) {
        steps.makeStatusItem = [&] {
            steps_.push_back("status item");
            monitor = std::make_unique<ClipController>(pasteboard, keys_, clock_);
        };
        steps.loadPrivacyRule = [&] {
            steps_.push_back("privacy rule");
            Utils::setAdvancePrivacy(true);
            AdvancePrivacyManager::sharedInstance().setScriptContent("function main(t, e, c) return 1 end");
        };
        steps.startClipMonitor = [&] {
            steps_.push_back("monitor");
            monitor->start();
        };
        steps.stopClipMonitor = [&] {
            monitor->stopClipObserver();
            steps_.push_back("stop monitor");
        };
    });
    EXPECT_EQ(launch(*delegate), (Strings{"status icon", "database", "index", "status item", "privacy rule", "hot keys",
                                          "monitor", "first poll", "menu", "server", "welcome 0"}));
    const auto row = rowOf(md5String("copied before the launch"));
    AdvancePrivacyManager::sharedInstance().setScriptContent(std::nullopt);
    Utils::setAdvancePrivacy(false);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->secert, 1) << "the first capture followed the loaded rule";
    delegate->applicationWillTerminate();
    EXPECT_TRUE(monitor->isStopped());
}

TEST_F(AppDelegateTest, TheIconShowsWhileTheDatabaseOpensAndTheRestWaitsForIt) {
    logined_ = true;
    holdOpen_ = true;
    auto delegate = makeDelegate();
    EXPECT_EQ(launch(*delegate), (Strings{"status icon", "database"}));
    EXPECT_EQ(service_.calls, Strings{});  // nothing reaches the service or the store before it is open
    // Calling an empty std::function would throw, so the test stops here if the callback was not
    // kept.
    ASSERT_TRUE(opened_);

    steps_.clear();
    opened_();
    EXPECT_EQ(steps_,
              (Strings{"index", "status item", "privacy rule", "hot keys", "monitor", "menu", "server", "welcome 0"}));
    EXPECT_EQ(service_.calls, (Strings{"connect", "init"}));
}

TEST_F(AppDelegateTest, QuitWhileTheDatabaseOpensStartsNothingAfterIt) {
    holdOpen_ = true;
    auto delegate = makeDelegate();
    launch(*delegate);
    delegate->applicationWillTerminate();
    // Drops what the launch and the termination recorded, leaving only what the late callback
    // might add.
    steps_.clear();
    opened_();
    EXPECT_EQ(steps_, Strings{});
    EXPECT_EQ(service_.calls, Strings{});
    // Eleven seconds passes the ten at which a normal start makes its first version check.
    advance(seconds(11));
    EXPECT_FALSE(delegate->hasUpdateCheckTimer());
}

TEST_F(AppDelegateTest, WelcomePagesOverFourLaunchesAndTheIndexingOnlyOnce) {
    // The markers are cleared once, in SetUp, and not between runs, so the page depends on how
    // many launches came before: 0, 3, 4, then none.
    const Strings expected[] = {{"welcome 0"}, {"welcome 3"}, {"welcome 4"}, {}};
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        auto delegate = makeDelegate();
        const auto steps = launch(*delegate);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "index"), run == 0 ? 1 : 0);
        Strings welcome;
        for (const auto& s : steps) {
            if (s.starts_with("welcome")) welcome.push_back(s);
        }
        EXPECT_EQ(welcome, expected[run]);
    }
}

// Launches without a welcome address leave the markers alone: the first launch that has one
// still shows the first page.
TEST_F(AppDelegateTest, WithoutAWelcomeAddressNoMarkerIsUsedUp) {
    const struct {
        bool address;
        Strings welcome;
    } runs[] = {{false, {}}, {false, {}}, {true, {"welcome 0"}}, {true, {"welcome 3"}}};
    int run = 0;
    for (const auto& r : runs) {
        SCOPED_TRACE(run++);
        welcomeAddress_ = r.address;
        auto delegate = makeDelegate();
        Strings welcome;
        for (const auto& s : launch(*delegate)) {
            if (s.starts_with("welcome")) welcome.push_back(s);
        }
        EXPECT_EQ(welcome, r.welcome);
    }
}

TEST_F(AppDelegateTest, LoggedOutTheStartUpRequestAndTheVersionCheckStillGo) {
    auto delegate = makeDelegate();
    launch(*delegate);
    // There is no "connect" here, unlike the logged-in start; "init" goes out either way.
    EXPECT_EQ(service_.calls, (Strings{"init"}));
    // The first check is due ten seconds after the launch: none at 9, one at 10. That check leaves
    // a repeating timer, which brings the second one interval later.
    advance(seconds(9));
    EXPECT_EQ(versionChecks(), 0);
    advance(seconds(1));
    EXPECT_EQ(versionChecks(), 1);
    EXPECT_TRUE(delegate->hasUpdateCheckTimer());
    advance(AppDelegate::kVersionCheckInterval);
    EXPECT_EQ(versionChecks(), 2);
}

TEST_F(AppDelegateTest, VersionAnswers) {
    const struct {
        const char* name;
        ServiceAnswer answer;
        std::optional<std::string> stored;
        bool rebuilt;
    } cases[] = {
        {"code 0 with a version",
         {nlohmann::json{{"code", 0}, {"data", {{"version", "6.2.0"}}}}, 200, std::nullopt},
         "6.2.0",
         true},
        {"code 0 without a version",
         {nlohmann::json{{"code", 0}, {"data", nlohmann::json::object()}}, 200, std::nullopt},
         std::nullopt,
         true},
        {"no code reads as 0", {nlohmann::json{{"data", {{"version", "6.3.0"}}}}, 200, std::nullopt}, "6.3.0", true},
        {"code 1", {nlohmann::json{{"code", 1}, {"data", {{"version", "9.0"}}}}, 200, std::nullopt}, "old", false},
        {"an error", {std::nullopt, 500, "HTTP 500"}, "old", false},
        {"not sent", {std::nullopt, kStatusNotSent, std::nullopt}, "old", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from "old" tells a value left alone from one that was removed, which reads back
        // as nullopt.
        ClipUserDefaults::setString("newversion", "old");
        auto delegate = makeDelegate();
        delegate->startCheckVersion();
        // Cleared after the request so that only steps caused by the answer count.
        steps_.clear();
        service_.answer(c.answer);
        drain();
        EXPECT_EQ(ClipUserDefaults::stringForKey("newversion"), c.stored);
        // The menu is rebuilt for code 0 even when no version came with it; failures and other
        // codes leave it as it is.
        EXPECT_EQ(steps_, c.rebuilt ? Strings{"menu"} : Strings{});
    }
}

TEST_F(AppDelegateTest, SleepClosesThePushChannelAndWakeResynchronises) {
    auto delegate = makeDelegate();
    launch(*delegate);
    service_.calls.clear();
    steps_.clear();
    workspace_.sleep();
    EXPECT_EQ(service_.calls, (Strings{"close"}));
    workspace_.wake();
    // The list was not cleared after the sleep, so "close" is still first. Waking connects even
    // though logined_ is false.
    EXPECT_EQ(service_.calls, (Strings{"close", "connect", "init"}));
    EXPECT_EQ(steps_, (Strings{"quick sync"}));
}

TEST_F(AppDelegateTest, TwoWakesWithinTenSecondsMakeTwoTimersTheSecondReplacingTheFirst) {
    auto delegate = makeDelegate();
    launch(*delegate);
    advance(seconds(10));
    ASSERT_EQ(versionChecks(), 1);
    // Counting from the launch, the wakes come at 10 s and 13 s, so their first checks are due at
    // 20 s and 23 s.
    workspace_.wake();
    advance(seconds(3));
    workspace_.wake();
    advance(seconds(7));
    EXPECT_EQ(versionChecks(), 2);  // the first wake's timer, checking once at once
    advance(seconds(3));
    EXPECT_EQ(versionChecks(), 3);  // the second wake's, replacing it
    // This reaches 20 s plus one interval, when the first wake's timer would tick again. The
    // second wake's timer ticks three seconds later and makes the fourth check.
    advance(AppDelegate::kVersionCheckInterval - seconds(3));
    EXPECT_EQ(versionChecks(), 3);  // the replaced timer is gone
    advance(seconds(3));
    EXPECT_EQ(versionChecks(), 4);
}

}  // namespace
}  // namespace tessaly::test
