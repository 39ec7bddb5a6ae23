// The welcome window against a loopback page server: the page's changeIndex(n) reports the page
// it was switched to by asking the server for /seen?i=n.
#include "app/welcome/WelcomeAddress.h"
#include "app/welcome/ui/WelcomeWindowController.h"
#include "store/desktop/ClipAppHelper.h"
#include "store/settings/ClipUserDefaults.h"
#include "tests/support/RecordingAppDelegate.h"
#include "tests/support/StoreTestEnvironment.h"
#include "tests/support/WidgetTests.h"
#include "tests/support/X11TestSession.h"

#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>

#include <httplib.h>

#include <gtest/gtest.h>

#include <functional>

#include <mutex>
#include <thread>

// The embedded browser's own library frees some of its objects with a sized delete of another
// size (inside QtWebEngineCore, not our code); AddressSanitizer's check of that is off here.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using platform::testing::pumpFor;
using platform::testing::pumpUntil;

// The links have fixed places so that the tests can click by coordinates. The point (100, 50)
// falls in the upper one, which covers 0 to 100 downwards, and (100, 190) in the lower one, which
// covers 140 to 240. The upper asks for a new window through its target, the lower navigates in
// the view.
constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>welcome</title></head>
<body style="margin:0;font-family:sans-serif">
<a id="out" href="https://outside.example/page" target="_blank"
   style="position:absolute;left:0;top:0;width:240px;height:100px;display:block;background:#8cf">新窗口链接</a>
<a id="in" href="/inside"
   style="position:absolute;left:0;top:140px;width:240px;height:100px;display:block;background:#fc8">页内链接</a>
<h1 id="shown" style="position:absolute;left:300px;top:0">欢迎</h1>
<script>
function changeIndex(n) {
  document.getElementById('shown').textContent = '第 ' + n + ' 页';
  var x = new XMLHttpRequest(); x.open('GET', '/seen?i=' + n); x.send();
}
</script></body></html>)";

// The order matters: the Chromium flags have to be in the environment before the engine starts,
// and prepareWebEngine() runs before the application object is made. Once an application exists
// both would come too late, so later tests return at once.
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    prepareWebEngine();
    platform::testing::ensureWidgetApplication("welcome-window-test");
}

void screenshot(const QString& name) { platform::testing::saveScreen("welcome-" + name, 200ms); }

// Serves the pages from a loopback server on its own thread and points the welcomeURL setting at
// it. The handlers note each page request in pages_ and each reported index in seen_. They run
// outside the test's thread, so both lists are touched only under mutex_.
class WelcomeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::testing::hasDisplay()) GTEST_SKIP() << "no X display";
        home_ = test::installTestPlatform();
        ensureApplication();
        ClipAppHelper::sharedInstance().setDelegate(links_);
        server_.Get("/welcome/", [this](const httplib::Request& request, httplib::Response& response) {
            // The target keeps the query string, which the first window test takes apart.
            record(pages_, request.target);
            response.set_content(kPage, "text/html; charset=utf-8");
        });
        server_.Get("/missing/", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("", "text/html");
        });
        server_.Get("/seen", [this](const httplib::Request& request, httplib::Response& response) {
            record(seen_, request.get_param_value("i"));
            response.set_content("ok", "text/plain");
        });
        server_.Get("/inside", [this](const httplib::Request& request, httplib::Response& response) {
            record(pages_, request.target);
            response.set_content("<html><body><h1>inside</h1></body></html>", "text/html");
        });
        // Binding happens here and listening on the thread, so port_ is known before base() needs
        // it. listen_after_bind() does not return until the server is stopped, which is why it
        // gets a thread.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
        // The address is looked up at each showing, not when the window is built: tests change
        // this setting later and the same window follows it.
        ClipUserDefaults::setString("welcomeURL", base());
        window_ = std::make_unique<WelcomeWindowController>();
    }

    void TearDown() override {
        // TearDown also runs after a skipped SetUp. The thread was never started then, and there
        // is nothing to take down.
        if (!thread_.joinable()) return;
        // The window goes first, so that no page is left asking a stopped server, and the pumping
        // lets its remaining events run. stop() has to come before join(), which would otherwise
        // wait forever.
        window_.reset();
        pumpFor(100ms);
        server_.stop();
        thread_.join();
        std::filesystem::remove_all(home_);
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/welcome/"; }

    void record(std::vector<std::string>& list, const std::string& value) {
        std::lock_guard lock(mutex_);
        list.push_back(value);
    }
    // Returns a copy, so the caller can examine it without the lock while the server goes on
    // adding.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<std::string> pages() {
        std::lock_guard lock(mutex_);
        return pages_;
    }
    void forget() {
        std::lock_guard lock(mutex_);
        seen_.clear();
        pages_.clear();
    }

    // The index arrives through the server and the visibility through the window's own events, so
    // neither implies the other and both are awaited. Only the last index counts here; tests that
    // forbid earlier ones compare the whole list.
    bool shownAt(int index) {
        const std::string wanted = std::to_string(index);
        return pumpUntil(
            [&] {
                const auto s = seen();
                return !s.empty() && s.back() == wanted && window_->webView()->isVisible();
            },
            20s);
    }

    platform::testing::X11SessionLock lock_;
    std::filesystem::path home_;
    std::shared_ptr<test::RecordingAppDelegate> links_ = std::make_shared<test::RecordingAppDelegate>();
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> seen_, pages_;
    std::unique_ptr<WelcomeWindowController> window_;
};

TEST(WelcomeAddress, TheQueryFollowsTheBaseDirectly) {
    // The slash that ends the base is neither doubled nor dropped before the question mark.
    EXPECT_EQ(
        welcomePageURL("https://help.example/welcome/", "osx_6.1.0", "0123456789abcdef0123456789abcdef", "6.0.0_1"),
        "https://help.example/welcome/?device_type=osx_6.1.0&device_token=0123456789abcdef0123456789abcdef"
        "&appversion=6.0.0_1");
    EXPECT_EQ(changeIndexScript(3), "changeIndex(3);");
}

TEST_F(WelcomeWindowTest, ThePageLoadsWithTheInstallationsQueryAndSwitchesToTheIndexAskedLast) {
    window_->showWelcome(3);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->webView()->isVisible()) << "the progress bar stands in while it loads";
    ASSERT_TRUE(shownAt(3));
    EXPECT_FALSE(window_->progressBar()->isVisible());
    ASSERT_FALSE(pages().empty());
    const std::string query = pages().front();
    const auto type = query.find("?device_type=osx_"), token = query.find("&device_token="),
               version = query.find("&appversion=");
    // The path /welcome/ is 9 characters long, so the query must start at position 9 with nothing
    // in between.
    EXPECT_EQ(type, std::string("/welcome/").size()) << query;
    EXPECT_TRUE(type < token && token < version) << query;
    EXPECT_EQ(seen(), std::vector<std::string>{"3"});
    screenshot("page-3");

    window_->close();
    // Closing returns the window to its starting point, and the wait allows for this happening
    // through events. An index of 3 left over from before could otherwise be sent to the page of
    // the next showing.
    EXPECT_TRUE(pumpUntil([&] { return window_->index() == 0 && !window_->webView()->isVisible(); }));
    EXPECT_EQ(window_->index(), 0);
    EXPECT_FALSE(window_->webView()->isVisible());
    EXPECT_EQ(window_->progressBar()->value(), 0);
    // Emptied between the two showings, so that a late report of 3 would stand next to the 4 and
    // fail the comparison below.
    forget();
    window_->showWelcome(4);
    ASSERT_TRUE(shownAt(4));
    pumpFor(300ms);  // time for an old index that must not come
    EXPECT_EQ(seen(), std::vector<std::string>{"4"}) << "never the old index";
}

TEST_F(WelcomeWindowTest, ANewWindowLinkGoesToTheBrowserAndAFrameLinkNavigatesInside) {
    window_->showWelcome(0);
    ASSERT_TRUE(shownAt(0));
    // Qt WebEngine receives mouse input in an inner widget, which the view names as its focus
    // proxy. Clicks sent to the view itself would not reach the page.
    QWidget* surface = window_->webView()->focusProxy();
    ASSERT_NE(surface, nullptr);
    const QUrl before = window_->webView()->url();
    // A click that comes before the engine has laid the page out lands on nothing (under a loaded
    // machine that can take seconds): click again until it lands, within a bound.
    const auto clickUntil = [&](QPoint at, const std::function<bool()>& landed) {
        // Four attempts of up to 8 seconds each limit the wait to about 32 seconds.
        for (int attempt = 0; attempt < 4; ++attempt) {
            QTest::mouseMove(surface, at);
            QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at);
            if (pumpUntil(landed, 8s)) return true;
        }
        return false;
    };
    ASSERT_TRUE(clickUntil(QPoint(100, 50), [&] { return !links_->urls().empty(); }));
    EXPECT_EQ(links_->urls(), std::vector<std::string>{"https://outside.example/page"});
    pumpFor(300ms);  // time for a navigation that must not come
    EXPECT_EQ(window_->webView()->url(), before) << "the view stays";

    EXPECT_TRUE(
        clickUntil(QPoint(100, 190), [&] { return window_->webView()->url().path() == QStringLiteral("/inside"); }));
    EXPECT_EQ(pages().back(), "/inside");
    // Still the one address from the first click: the inner link was followed by the view and not
    // handed to the delegate.
    EXPECT_EQ(links_->urls().size(), 1u);
}

TEST_F(WelcomeWindowTest, AClosedPortNeitherCrashesNorBlocksTheNextShowing) {
    // This server never starts answering, so a request to its port gets no response. Binding to
    // any free port keeps it apart from the fixture's own server.
    httplib::Server closed;
    const int closedPort = closed.bind_to_any_port("127.0.0.1");
    closed.stop();
    ClipUserDefaults::setString("welcomeURL", "http://127.0.0.1:" + std::to_string(closedPort) + "/welcome/");
    window_->showWelcome(3);
    pumpFor(2s);  // the port takes the connection and never answers: nothing marks an end
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(seen().empty());
    screenshot("closed-port");
    window_->close();
    // The same window gets the working address back. Reaching index 4 shows that the load still
    // hanging from before does not hold up the new one.
    ClipUserDefaults::setString("welcomeURL", base());
    window_->showWelcome(4);
    EXPECT_TRUE(shownAt(4));
}

// A page that does not load (a refused connection, a 404) shows the local page, whose button
// closes the window; the next showing loads afresh.
TEST_F(WelcomeWindowTest, AFailedLoadShowsTheLocalPageWithACloseButton) {
    // These are two different failures. The first address gives no connection, while /missing/
    // completes the exchange with status 404 and an empty body, which has to count as failed
    // although the transfer itself went through.
    const std::string addresses[] = {"http://127.0.0.1:9/welcome/",
                                     "http://127.0.0.1:" + std::to_string(port_) + "/missing/"};
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        ClipUserDefaults::setString("welcomeURL", address);
        window_->showWelcome(0);
        ASSERT_TRUE(pumpUntil([&] { return window_->failurePage()->isVisible(); }, 20s)) << "no local page";
        EXPECT_FALSE(window_->webView()->isVisible());
        EXPECT_FALSE(window_->progressBar()->isVisible());
        screenshot(address.ends_with("/missing/") ? "failed-404" : "failed-refused");
        auto* close = window_->failurePage()->findChild<QPushButton*>("welcomeClose");
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_TRUE(pumpUntil([&] { return !window_->isVisible(); }));
    }
    ClipUserDefaults::setString("welcomeURL", base());
    // This window has failed twice by now, so the local page has to give way to the web view
    // again.
    window_->showWelcome(4);
    EXPECT_TRUE(shownAt(4));
    EXPECT_FALSE(window_->failurePage()->isVisible());
}

TEST_F(WelcomeWindowTest, WithoutAnAddressNoWindowOpens) {
    // SetUp has stored a working address, which has to go before the window can find none.
    ClipUserDefaults::removeObjectForKey("welcomeURL");
    window_->showWelcome(0);
    pumpFor(200ms);  // time for a window that must not open
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(welcomePageURL());
    ClipUserDefaults::setString("welcomeURL", "");
    EXPECT_FALSE(welcomePageURL()) << "an empty address is none";
}

}  // namespace
}  // namespace tessaly
