#include "platform/desktop/Workspace.h"
#include "tests/support/X11TestSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <QDBusUnixFileDescriptor>

#include <poll.h>
#include <unistd.h>

#include <thread>

namespace tessaly::platform {
namespace {

using namespace std::chrono_literals;
using testing::pumpFor;
using testing::pumpUntil;

// Stands in for the default applications: QDesktopServices hands it the URLs of its schemes.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    // QDesktopServices finds this slot by the name given to setUrlHandler, so it has to stay an
    // invokable slot called open with a single QUrl parameter.
    void open(const QUrl& url) { urls.push_back(url); }
};

class DesktopWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves SetUp and the test body does not run, but TearDown still does;
        // unsetting handlers that were never set changes nothing.
        if (!testing::hasDisplay()) GTEST_SKIP() << "no X display";
        testing::ensureGuiApplication();
        QDesktopServices::setUrlHandler("tessaly-test", &catcher_, "open");
        QDesktopServices::setUrlHandler("file", &catcher_, "open");
    }
    void TearDown() override {
        // URL handlers are registered for the whole process while catcher_ dies with the fixture,
        // so each scheme set in SetUp is given back here.
        QDesktopServices::unsetUrlHandler("tessaly-test");
        QDesktopServices::unsetUrlHandler("file");
    }

    UrlCatcher catcher_;
};

TEST_F(DesktopWorkspaceTest, OpensUrlsAndFilesThroughTheDesktopAlsoFromOtherThreads) {
    auto workspace = makeDesktopWorkspace(SleepSignalBus::Session);
    ASSERT_TRUE(workspace);
    workspace->openURL("tessaly-test://page?q=a%20b");
    // The join comes before any pumping, so openFile has to return without waiting for the main
    // thread's event loop; a blocking hand-over would hang the test here.
    std::thread worker([&] { workspace->openFile("/tmp/some file.pdf"); });
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return catcher_.urls.size() == 2; }));
    EXPECT_EQ(catcher_.urls[0], QUrl("tessaly-test://page?q=a%20b"));
    // The plain path with its space has to arrive as a proper file URL, equal to what
    // QUrl::fromLocalFile builds.
    EXPECT_EQ(catcher_.urls[1], QUrl::fromLocalFile("/tmp/some file.pdf"));
}

// Plays logind on the test's session bus.
class LogindDouble {
public:
    // Each connectionName opens a bus connection of its own, so two doubles in one process have
    // different unique bus names and count as different senders. registerService yields false when
    // another connection already owns the name.
    explicit LogindDouble(const QString& connectionName, bool ownName)
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)), name_(connectionName) {
        if (ownName) owns_ = bus_.registerService("org.freedesktop.login1");
    }
    // Gives the service name up before the connection goes, so that the next test's double can
    // take it.
    ~LogindDouble() {
        if (owns_) bus_.unregisterService("org.freedesktop.login1");
        QDBusConnection::disconnectFromBus(name_);
    }
    bool connected() const { return bus_.isConnected(); }
    bool ownsName() const { return owns_; }
    void prepareForSleep(bool start) {
        // The message names only path, interface and member; the bus adds the sender. A receiver
        // can therefore tell the owner of the logind name from another connection sending the very
        // same signal.
        auto signal =
            QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << start;
        bus_.send(signal);
    }

private:
    QDBusConnection bus_;
    QString name_;
    bool owns_ = false;
};

TEST_F(DesktopWorkspaceTest, SleepAndWakeFollowLogindAndOnlyLogind) {
    LogindDouble logind("logind", true);
    if (!logind.connected()) GTEST_SKIP() << "no D-Bus session bus";
    ASSERT_TRUE(logind.ownsName());
    LogindDouble impostor("impostor", false);

    auto workspace = makeDesktopWorkspace(SleepSignalBus::Session);
    std::vector<std::string> events;
    workspace->setSleepHandler([&] { events.push_back("sleep"); });
    workspace->setWakeHandler([&] { events.push_back("wake"); });

    // The impostor speaks first: were its signal accepted, "sleep" would be recorded twice and the
    // final comparison would fail.
    impostor.prepareForSleep(true);
    logind.prepareForSleep(true);
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 1; }));
    logind.prepareForSleep(false);
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
    impostor.prepareForSleep(false);
    // An event that must not come cannot be awaited, so a fixed 200 ms gives a stray "wake" the
    // time to show up as a third entry.
    pumpFor(200ms);
    EXPECT_EQ(events, (std::vector<std::string>{"sleep", "wake"}));
}

// logind's Inhibit: hands out the write end of a pipe; the read end tells whether every copy of
// the write end was closed (the inhibitor released).
class InhibitDouble : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~InhibitDouble() override {
        for (const int fd : readEnds) ::close(fd);
    }
    int calls = 0;
    std::vector<int> readEnds;
    std::vector<QString> modes;

    bool released(std::size_t which) const {
        // Nothing is written to these pipes, so the only news can be POLLHUP, which is reported
        // once the last copy of the write end is closed. The zero timeout makes this a probe that
        // never blocks; an index without a pipe throws from at().
        pollfd probe{readEnds.at(which), POLLIN, 0};
        return ::poll(&probe, 1, 0) == 1 && (probe.revents & POLLHUP);
    }

public Q_SLOTS:
    // The slot's name, its four strings and the descriptor it returns form the D-Bus method
    // signature, and the class info above supplies the interface name, so changing either breaks
    // the caller's lookup.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
        (void)who, (void)why;
        ++calls;
        modes.push_back(what + " " + mode);
        int ends[2];
        if (::pipe(ends) != 0) return {};
        readEnds.push_back(ends[0]);
        // The wrapper duplicates the descriptor, so the original must be closed here. Otherwise
        // this process would keep a write end open and released() would stay false forever.
        QDBusUnixFileDescriptor handed(ends[1]);  // a copy goes over the bus
        ::close(ends[1]);
        return handed;
    }
};

TEST_F(DesktopWorkspaceTest, ADelayInhibitorIsHeldUntilTheSleepHandlerRanAndTakenAgainOnWake) {
    LogindDouble logind("logind-inhibit", true);
    if (!logind.connected()) GTEST_SKIP() << "no D-Bus session bus";
    ASSERT_TRUE(logind.ownsName());
    InhibitDouble manager;
    // Picks up by name the connection LogindDouble opened. Calls to the logind service are routed
    // to the connection owning that name, so the object has to be registered on this one, and
    // before the workspace is built.
    auto bus = QDBusConnection(QStringLiteral("logind-inhibit"));
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/login1", &manager, QDBusConnection::ExportAllSlots));

    auto workspace = makeDesktopWorkspace(SleepSignalBus::Session);
    // Starts as true so that a sleep handler which never ran fails the check below.
    bool releasedWhileHandling = true;
    workspace->setSleepHandler([&] { releasedWhileHandling = manager.released(0); });
    ASSERT_TRUE(pumpUntil([&] { return manager.calls == 1; }));
    // calls reaches 1 while the reply is still on its way. The pause lets it arrive and the
    // double's own copies close, so that an open pipe afterwards means the workspace holds the
    // descriptor.
    pumpFor(100ms);
    EXPECT_EQ(manager.modes, (std::vector<QString>{"sleep delay"}));
    EXPECT_FALSE(manager.released(0));

    logind.prepareForSleep(true);
    // The hang-up on the first pipe marks the release; the flag taken inside the handler then
    // shows that the pipe was still held while the handler ran.
    ASSERT_TRUE(pumpUntil([&] { return manager.released(0); }));
    EXPECT_FALSE(releasedWhileHandling);

    logind.prepareForSleep(false);
    ASSERT_TRUE(pumpUntil([&] { return manager.calls == 2; }));
    pumpFor(100ms);
    EXPECT_FALSE(manager.released(1));
    bus.unregisterObject("/org/freedesktop/login1");
}

}  // namespace
}  // namespace tessaly::platform

#include "WorkspaceTest.moc"
