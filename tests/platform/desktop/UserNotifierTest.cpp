/*
 * Sends notifications over a private D-Bus to a test server and checks what arrives there. A test
 * starts a server with chosen capabilities, calls notify and pumps events until the notice is in;
 * without a server the notice goes to the balloon callback, which the fixture records. Start the
 * server before notify, or the fallback takes the notice.
 */
#include "platform/desktop/dbus/DBusUserNotifier.h"
#include "tests/support/PrivateDBus.h"
#include "tests/support/TestNotificationServer.h"
#include "tests/support/X11TestSession.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

namespace tessaly::platform {
namespace {

using testing::pumpFor;
using testing::pumpUntil;
using testing::TestNotificationServer;
using namespace std::chrono_literals;

const std::string kTitle = "已设置剪贴板";
const std::string kMarkupLike = "if (a < b && c > d) <b>bold</b>";

class UserNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        // QCoreApplication keeps references to argc and argv, so they are static and outlive this
        // call. The application is not deleted, because later tests in the same process use it
        // again.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "user-notifier-test";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        if (!bus_.isRunning()) GTEST_SKIP() << "dbus-daemon did not start";
        notifier_ = makeDBusUserNotifier(bus_.connect(QStringLiteral("client")),
                                         [this](const UserNotification& n) { balloons_.push_back(n); });
    }

    std::unique_ptr<TestNotificationServer> serve(QStringList capabilities) {
        auto server = std::make_unique<TestNotificationServer>(bus_.connect(QStringLiteral("server")), capabilities);
        EXPECT_TRUE(server->isServing());
        return server;
    }

    // Declared first so that the bus is destroyed last, after the notifier that talks over it.
    testing::PrivateDBus bus_;
    std::unique_ptr<UserNotifier> notifier_;
    std::vector<UserNotification> balloons_;
};

TEST_F(UserNotifierTest, TextGoesAsItIsToAServerThatReadsNoMarkup) {
    auto server = serve({QStringLiteral("body")});
    // The thread is joined at once, so notify has returned before the wait begins and delivery is
    // left to the pumping below.
    std::thread([&] { notifier_->notify({kTitle, kMarkupLike, {}}); }).join();  // any thread
    ASSERT_TRUE(pumpUntil([&] { return !server->notices.empty(); }));
    const auto& notice = server->notices.front();
    EXPECT_EQ(notice.appName, QStringLiteral("Tessaly"));
    EXPECT_EQ(notice.summary.toStdString(), kTitle);
    EXPECT_EQ(notice.body.toStdString(), kMarkupLike);
    EXPECT_FALSE(notice.hints.contains(QStringLiteral("image-data")));
    // Waits a little longer so that a duplicate notice or a late balloon would show up before the
    // counts are checked.
    pumpFor(100ms);
    EXPECT_EQ(server->notices.size(), 1u);
    EXPECT_TRUE(balloons_.empty());
}

TEST_F(UserNotifierTest, MarkupStaysTextOnAServerThatReadsMarkup) {
    auto server = serve({QStringLiteral("body"), QStringLiteral("body-markup")});
    notifier_->notify({"<i>title</i>", kMarkupLike, {}});
    ASSERT_TRUE(pumpUntil([&] { return !server->notices.empty(); }));
    EXPECT_EQ(server->notices.front().body,
              QStringLiteral("if (a &lt; b &amp;&amp; c &gt; d) &lt;b&gt;bold&lt;/b&gt;"));
    EXPECT_EQ(server->notices.front().summary, QStringLiteral("<i>title</i>")) << "a summary is never markup";
}

TEST_F(UserNotifierTest, TheImageGoesAsImageData) {
    auto server = serve({QStringLiteral("body")});
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixelColor(3, 5, QColor(200, 10, 20));
    // Far larger than what is sent: 1000 by 500 shrinks by 0.256 to 256 by 128, while the 40 by 20
    // image keeps its size and is not enlarged.
    QImage large(1000, 500, QImage::Format_RGB32);
    large.fill(QColor(0, 0, 255));
    notifier_->notify({kTitle, "", image});
    notifier_->notify({kTitle, "", large});
    ASSERT_TRUE(pumpUntil([&] { return server->notices.size() == 2; }));

    const QImage& sent = server->notices[0].image;
    ASSERT_FALSE(sent.isNull());
    EXPECT_EQ(sent.size(), QSize(40, 20));
    EXPECT_EQ(sent.pixelColor(3, 5), QColor(200, 10, 20));
    // The untouched corner shows that transparency survives the transfer.
    EXPECT_EQ(sent.pixelColor(0, 0).alpha(), 0);
    const QImage& scaled = server->notices[1].image;
    EXPECT_EQ(scaled.size(), QSize(256, 128)) << "kept its shape";
    EXPECT_EQ(scaled.pixelColor(100, 60), QColor(0, 0, 255));
}

TEST_F(UserNotifierTest, WithoutAServerTheBalloonShowsIt) {
    notifier_->notify({kTitle, "text", {}});
    ASSERT_TRUE(pumpUntil([&] { return !balloons_.empty(); }));
    EXPECT_EQ(balloons_.front().title, kTitle);
    EXPECT_EQ(balloons_.front().text, "text");

    // A server that comes later is used from then on.
    auto server = serve({QStringLiteral("body")});
    notifier_->notify({kTitle, "later", {}});
    ASSERT_TRUE(pumpUntil([&] { return !server->notices.empty(); }));
    // Still one balloon, the one from before the server came, so "later" was not shown twice.
    EXPECT_EQ(balloons_.size(), 1u);
}

}  // namespace
}  // namespace tessaly::platform
