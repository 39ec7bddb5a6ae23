/*
 * Covers the logic behind the settings panels without any window: the polling interval, the
 * decision after a clear question, the update feed and the autostart entry. The first parts are
 * mostly tables fed to plain functions. The update checker runs against an HTTP server on the
 * loopback address, and its answer arrives through a main queue that the test has to drain. The
 * login item tests work on real files in a temporary folder.
 */
#include "app/settings/GeneralSettings.h"
#include "app/settings/UpdateFeed.h"
#include "core/DeviceInfo.h"
#include "platform/LoginItems.h"
#include "platform/Queues.h"
#include "service/ServiceSettings.h"
#include "store/settings/ClipUserDefaults.h"
#include "tests/support/StoreTestEnvironment.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed text
// search in the caller.
std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SettingsLogicTest : public ::testing::Test {
protected:
    // installTestPlatform returns the folder that serves as home for the test; TearDown deletes it
    // with everything written there.
    void SetUp() override { home_ = test::installTestPlatform(); }
    void TearDown() override { fs::remove_all(home_); }
    fs::path home_;
};

TEST_F(SettingsLogicTest, PollingIntervalIsReadCutToTenthsAndShownAsAPlainNumber) {
    EXPECT_DOUBLE_EQ(storedPollingInterval(), 0.6) << "unset";
    // A stored zero is treated like an unset value, so the reader falls back to 0.6.
    ClipUserDefaults::setDouble("CLIP_MONITOR_SPEED", 0);
    EXPECT_DOUBLE_EQ(storedPollingInterval(), 0.6) << "a zero interval would poll without pause";
    storePollingInterval(1.5);
    EXPECT_DOUBLE_EQ(storedPollingInterval(), 1.5);
    // The value has to be stored as a double, not as text or an integer.
    ASSERT_TRUE(ClipUserDefaults::objectForKey("CLIP_MONITOR_SPEED")->is<double>());

    // The slider value is cut, not rounded: 0.97 gives 0.9 and 1.25 gives 1.2. Exact tenths must
    // survive the cut; 0.3 / 0.1 is slightly below 3 in binary, so a naive cut would turn 0.3 into
    // 0.2. The cut would make 0.05 zero, so it is raised to 0.1.
    const struct {
        double slider;
        double stored;
        const char* text;
    } cases[] = {{0.97, 0.9, "0.9"}, {0.67, 0.6, "0.6"}, {1.25, 1.2, "1.2"}, {0.3, 0.3, "0.3"},
                 {0.7, 0.7, "0.7"},  {1.0, 1.0, "1"},    {3.0, 3.0, "3"},    {0.05, 0.1, "0.1"}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(pollingIntervalFromSlider(c.slider), c.stored) << c.slider;
        EXPECT_EQ(intervalText(pollingIntervalFromSlider(c.slider)), c.text) << c.slider;
    }
}

TEST(ClearQuestion, TheButtonPressedDecidesAndTheOnlineClearNeedsItsButtonAndALogin) {
    const struct {
        ClearButton pressed;
        // onlineShown is the state when the question was asked, loggedInNow the state when it was
        // answered. An online clear needs both, a local clear needs neither.
        bool onlineShown;
        bool loggedInNow;
        ClearAct act;
    } cases[] = {
        {ClearButton::Local, false, false, ClearAct::ClearLocal},
        {ClearButton::Local, true, false, ClearAct::ClearLocal},
        {ClearButton::Online, true, true, ClearAct::ClearOnline},
        {ClearButton::Online, true, false, ClearAct::Nothing},  // logged out while asked
        {ClearButton::Online, false, true, ClearAct::Nothing},  // never shown
        {ClearButton::Cancel, false, true, ClearAct::Nothing},  // asked logged out, logged in before the answer
        {ClearButton::Cancel, true, true, ClearAct::Nothing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clearActFor(c.pressed, c.onlineShown, c.loggedInNow), c.act)
            << static_cast<int>(c.pressed) << c.onlineShown << c.loggedInNow;
    }
}

TEST(UpdateFeedAddress, CarriesTheFourMembersInOrderAsTheyAre) {
    // The base has no trailing slash here; a later test passes one with a slash and still expects
    // a single slash before mac_update.
    EXPECT_EQ(makeFeedURL("https://up.example", "osx_6.1.0", "0123456789abcdef0123456789abcdef", "6.2_40"),
              "https://up.example/mac_update/?device_type=osx_6.1.0&device_token=0123456789abcdef0123456789abcdef"
              "&version=6.2_40&encrypt=1");
}

TEST(UpdateFeedReading, TheHighestVersionOfTheWellFormedItemsWins) {
    const struct {
        const char* name;
        const char* feed;
        std::optional<std::string> version;
        std::string link;
    } cases[] = {
        {"enclosure versions",
         R"(<rss version="2.0"><channel><item><title>x</title><link>https://a/1</link><enclosure version="1.9"/></item>
            <item><link>https://a/2</link><enclosure version="1.10"/></item></channel></rss>)",
         "1.10", "https://a/2"},
        {"titles when no enclosure",
         R"(<rss><channel><item><title>2.0</title><link>https://a/20</link></item>
            <item><title>2.0.1</title><link>https://a/201</link></item><item><title>1.5</title><link>l</link></item></channel></rss>)",
         "2.0.1", "https://a/201"},
        {"items without link or version are skipped",
         R"(<rss><channel><item><title>9.0</title></item><item><title>notes</title><link>x</link></item>
            <item><title>1.0</title><link>https://a/10</link></item></channel></rss>)",
         "1.0", "https://a/10"},
        {"only web links are opened",
         R"(<rss><channel><item><title>9.0</title><link>file:///etc/passwd</link></item>
            <item><title>8.0</title><link>javascript:alert(1)</link></item><item><title>7.0</title><link>https:///x</link></item>
            <item><title>6.0</title><link>smb://host/share</link></item>
            <item><title>1.0</title><link>HTTP://a/10</link></item></channel></rss>)",
         "1.0", "HTTP://a/10"},
        {"no items", "<rss><channel></channel></rss>", std::nullopt, ""},
        {"not XML", "this is not a feed", std::nullopt, ""},
        {"broken XML", "<rss><channel><item><title>3.0</title><link>l</link></item>", std::nullopt, ""},
        {"not RSS", "<html><item><title>3.0</title><link>l</link></item></html>", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto release = newestRelease(c.feed);
        // Ends the test on a mismatch, because the lines below read the release without checking
        // it again.
        ASSERT_EQ(release.has_value(), c.version.has_value()) << c.name;
        if (!release) continue;
        EXPECT_EQ(release->version, *c.version) << c.name;
        EXPECT_EQ(release->link, c.link) << c.name;
    }
    const std::string feed =
        R"(<rss><channel><item><title>6.3</title><link>https://a/63</link></item></channel></rss>)";
    EXPECT_EQ(judgeFeed(feed, "6.2").outcome, UpdateCheckResult::Outcome::Newer);
    EXPECT_EQ(judgeFeed(feed, "6.3").outcome, UpdateCheckResult::Outcome::UpToDate);
    // As a decimal number 6.3 would be above 6.10, but the parts are compared as 3 against 10, so
    // the feed is older.
    EXPECT_EQ(judgeFeed(feed, "6.10").outcome, UpdateCheckResult::Outcome::UpToDate);
    EXPECT_EQ(judgeFeed("junk", "6.2").outcome, UpdateCheckResult::Outcome::FeedUnreadable);
}

// A loopback feed server and the checker run against it.
class UpdateCheckerTest : public SettingsLogicTest {
protected:
    // The handler runs on the server's threads and reads feed_ and status_ on each request, so
    // tests set them between checks, not during one.
    void SetUp() override {
        SettingsLogicTest::SetUp();
        server_.Get("/mac_update/", [this](const httplib::Request& request, httplib::Response& response) {
            queries_.push_back(request.target);
            response.set_content(feed_, "application/rss+xml");
            response.status = status_;
        });
        // Binding before the thread starts makes the port known at once. Listening blocks until
        // stop, hence the separate thread and the wait for it to run.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    void TearDown() override {
        // stop makes the listening call return, so join can finish. Destroying a thread that was
        // not joined would end the program.
        server_.stop();
        thread_.join();
        // The service configuration is global, so it is taken out for the tests that follow.
        service::ServiceConfig::install(std::nullopt);
        SettingsLogicTest::TearDown();
    }

    void useUpdateBase(std::optional<std::string> base) {
        service::ServiceSettings settings;
        settings.baseUrl = "http://127.0.0.1:9";
        settings.signingKey = Bytes(32, 7);
        settings.updateBase = std::move(base);
        // Each timeout is shorter than the five seconds check waits, so a silent server shows as a
        // result and not as a missing one.
        settings.connectTimeout = 2s;
        settings.idleTimeout = 2s;
        service::ServiceConfig::install(settings);
    }

    // Empty means either that the checker refused to start or that no answer came in time.
    std::optional<UpdateCheckResult> check() {
        // The checker must live until the answer has arrived, so it is a local of the function
        // that waits.
        UpdateChecker checker;
        std::optional<UpdateCheckResult> result;
        if (!checker.check([&](const UpdateCheckResult& r) { result = r; })) return std::nullopt;
        // The answer is delivered on the main queue, so the queue is drained while waiting;
        // without that the callback would not run.
        test::pollUntil([&] { return result.has_value(); }, 5s, 10ms, [this] { queue_.drain(); });
        return result;
    }

    platform::ManualMainQueue queue_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::string feed_;
    int status_ = 200;
    std::vector<std::string> queries_;
};

TEST_F(UpdateCheckerTest, ReportsNewerEqualMalformedAndUnreachableFeeds) {
    // The installed queue is a copy of queue_, and the tests rely on the two sharing their jobs:
    // draining queue_ runs what was posted to the other.
    platform::MainQueue::install(std::make_unique<platform::ManualMainQueue>(queue_));
    useUpdateBase("http://127.0.0.1:" + std::to_string(port_));
    const struct {
        const char* name;
        std::string feed;
        UpdateCheckResult::Outcome outcome;
    } cases[] = {
        {"newer", R"(<rss><channel><item><title>99.0</title><link>https://up/99</link></item></channel></rss>)",
         UpdateCheckResult::Outcome::Newer},
        {"equal",
         "<rss><channel><item><title>" + appShortVersion() +
             "</title><link>https://up/same</link></item></channel></rss>",
         UpdateCheckResult::Outcome::UpToDate},
        {"malformed", "<rss><channel><item>", UpdateCheckResult::Outcome::FeedUnreadable},
    };
    for (const auto& c : cases) {
        // The server is the same for the whole loop; changing feed_ is enough to change its next
        // response.
        feed_ = c.feed;
        const auto result = check();
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->outcome, c.outcome) << c.name;
        if (c.outcome == UpdateCheckResult::Outcome::Newer) {
            EXPECT_EQ(result->release->link, "https://up/99");
        }
    }
    ASSERT_FALSE(queries_.empty());
    EXPECT_TRUE(queries_.front().starts_with("/mac_update/?device_type=osx_")) << queries_.front();
    EXPECT_TRUE(queries_.front().ends_with("&version=" + appVersionString() + "&encrypt=1")) << queries_.front();

    // A server that answers without a feed is not the network's fault.
    status_ = 404;
    // The body is still the malformed feed from the last case, yet the outcome is FeedMissing and
    // not FeedUnreadable: the status decides before the body does.
    const auto missing = check();
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->outcome, UpdateCheckResult::Outcome::FeedMissing);
    EXPECT_EQ(missing->status, 404);
    status_ = 200;

    httplib::Server closed;
    const int closedPort = closed.bind_to_any_port("127.0.0.1");  // bound, never listening: refused
    closed.stop();
    useUpdateBase("http://127.0.0.1:" + std::to_string(closedPort));
    const auto unreachable = check();
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->outcome, UpdateCheckResult::Outcome::Failed);
}

TEST_F(UpdateCheckerTest, WithoutAnUpdateBaseNothingIsAsked) {
    service::ServiceConfig::install(std::nullopt);
    EXPECT_FALSE(UpdateChecker::feedURL());
    // check returns false and must not call back; the callback fails the test if it does.
    EXPECT_FALSE(UpdateChecker().check([](const UpdateCheckResult&) { FAIL(); }));
    useUpdateBase(std::nullopt);
    EXPECT_FALSE(UpdateChecker().check([](const UpdateCheckResult&) { FAIL(); }));
    useUpdateBase("https://up.example/");
    EXPECT_TRUE(UpdateChecker::feedURL()->starts_with("https://up.example/mac_update/?device_type="));
    // The server was running throughout, so an empty list shows that no request was sent.
    EXPECT_TRUE(queries_.empty());
}

class LoginItemsTest : public ::testing::Test {
protected:
    TempFolder folder_;
};

TEST_F(LoginItemsTest, AnEntryNamingTheProgramIsALoginItemUntilHiddenOrRemoved) {
    // The autostart folder does not exist yet; add has to create it.
    platform::LoginItems items(folder_.path() / "autostart");
    // The space, the quote and the dollar sign each need care in an Exec line.
    const fs::path program = "/opt/my apps/tes\"saly$1/tessaly";
    EXPECT_FALSE(items.contains(program));
    items.add(program);
    EXPECT_TRUE(items.contains(program));
    EXPECT_FALSE(items.contains("/usr/bin/tessaly")) << "another installation's program";
    const auto text = readFile(items.entryFile());
    // Two layers of escaping apply in a desktop entry. Quoting turns the quote into
    // backslash-quote, and the string rule then doubles the backslash, so the file holds two
    // backslashes before the quote and two before the dollar sign.
    EXPECT_NE(text.find("Exec=\"/opt/my apps/tes\\\\\"saly\\\\$1/tessaly\"\n"), std::string::npos) << text;
    // The validator is an extra check, made where the tool is installed.
    if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        const std::string command = "desktop-file-validate '" + items.entryFile().string() + "' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char buffer[256];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        EXPECT_EQ(::pclose(pipe), 0) << output;
        EXPECT_EQ(output.find("error"), std::string::npos) << output;
    }

    // An entry with Hidden=true counts as deleted under the autostart rules, although its file is
    // still there.
    std::ofstream(items.entryFile(), std::ios::app) << "Hidden=true\n";
    EXPECT_FALSE(items.contains(program)) << "hidden by the user's desktop";

    // Adding again must also undo the hidden mark, or the check two lines below would fail.
    items.add(program);
    items.remove("/usr/bin/tessaly");
    EXPECT_TRUE(items.contains(program)) << "an entry of another program stays";
    items.remove(program);
    EXPECT_FALSE(fs::exists(items.entryFile()));
    EXPECT_FALSE(items.contains(program));
}

TEST_F(LoginItemsTest, AnUnwritableFolderFailsSilently) {
    // Permission bits do not hold root back, so the folder would be writable and the test would
    // prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    const auto locked = folder_.path() / "autostart";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0500);
    platform::LoginItems items(locked);
    items.add("/usr/bin/tessaly");
    EXPECT_FALSE(items.contains("/usr/bin/tessaly"));
    // A failed add must not leave a partial or temporary file behind.
    EXPECT_TRUE(fs::is_empty(locked));
    ::chmod(locked.c_str(), 0700);
}

TEST_F(LoginItemsTest, AFileWhereTheFolderShouldBeFailsSilently) {
    // A regular file takes the folder's name, so the folder cannot be created; neither add nor
    // remove may throw.
    std::ofstream(folder_.path() / "autostart") << "not a folder";
    platform::LoginItems items(folder_.path() / "autostart");
    items.add("/usr/bin/tessaly");
    EXPECT_FALSE(items.contains("/usr/bin/tessaly"));
    items.remove("/usr/bin/tessaly");
}

TEST(LoginItemsFolder, FollowsXdgConfigHome) {
    const auto* old = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because setenv may invalidate the pointer getenv returned. The pointer is
    // used later just to tell unset from empty.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(platform::LoginItems::defaultFolder(), fs::path("/tmp/cfg/autostart"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // The XDG rules require an absolute path, so a relative value is ignored and the usual folder
    // is used.
    EXPECT_EQ(platform::LoginItems::defaultFolder().filename(), "autostart");
    EXPECT_NE(platform::LoginItems::defaultFolder(), fs::path("relative/autostart"));
    if (old) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_TRUE(platform::LoginItems::runningProgram().is_absolute());
}

}  // namespace
}  // namespace tessaly
