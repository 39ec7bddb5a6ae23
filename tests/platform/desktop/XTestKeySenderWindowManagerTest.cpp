/*
 * Repeats the paste scene on a private X server with a window manager, where giving focus back
 * goes through that manager. Xvfb is started first and reports its display number, openbox is
 * started on that display, and the test waits until the manager has announced itself. Only then is
 * DISPLAY changed and the QGuiApplication created, since it connects to the display at
 * construction.
 */
#include "PasteScene.h"
#include "platform/desktop/KeySender.h"

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tessaly::platform {
namespace {

using testing::KeyWindow;
using testing::ReceivedKey;

// Reads one item of the root window property that window managers following the EWMH standard set.
// A missing property also gives Success, with a count of 0, so both are checked. A server that
// cannot be reached counts as no manager, which lets the caller simply poll.
bool windowManagerRuns(const QByteArray& display) {
    Display* connection = XOpenDisplay(display.constData());
    if (!connection) return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const bool runs = XGetWindowProperty(connection, DefaultRootWindow(connection),
                                         XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                      count == 1;
    if (data) XFree(data);
    XCloseDisplay(connection);
    return runs;
}

// An X display of this test's own with a window manager on it, so that the window manager's
// focus handling meets no other test.
class DisplayWithWindowManager {
public:
    DisplayWithWindowManager() {
        // With -displayfd 1 the server picks a free display number itself and writes it to its
        // standard output once it is up.
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        QByteArray number;
        // The number may arrive in pieces, and only the newline shows it is complete: "9" followed
        // by "9\n" becomes ":99".
        while (server_.waitForReadyRead(10000)) {
            number += server_.readAllStandardOutput();
            if (number.endsWith('\n')) break;
        }
        if (number.trimmed().isEmpty()) return;
        name_ = ":" + number.trimmed();
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromLatin1(name_));
        manager_.setProcessEnvironment(environment);
        manager_.start("openbox", {});
        // Up to 200 probes with 50 ms between them, so about ten seconds before ready_ is left
        // false.
        for (int attempt = 0; attempt < 200 && !ready_; ++attempt) {
            ready_ = windowManagerRuns(name_);
            if (!ready_) QThread::msleep(50);
        }
    }
    ~DisplayWithWindowManager() {
        // The manager is a client of the server, so it is stopped first. Waiting after each kill
        // makes sure the process has ended before its QProcess is destroyed.
        for (QProcess* process : {&manager_, &server_}) {
            process->kill();
            process->waitForFinished();
        }
    }
    bool ready() const { return ready_; }
    const QByteArray& name() const { return name_; }

private:
    QProcess server_;
    QProcess manager_;
    QByteArray name_;
    bool ready_ = false;
};

TEST(XTestKeySenderWithWindowManager, AsksTheWindowManagerToGiveTheFocusBack) {
    for (const char* program : {"Xvfb", "openbox"}) {
        if (QStandardPaths::findExecutable(program).isEmpty()) GTEST_SKIP() << program << " is not installed";
    }
    // Declared before the application, sender and windows, so the X server outlives all of them on
    // the way out.
    DisplayWithWindowManager display;
    ASSERT_TRUE(display.ready()) << "no window manager came up";
    qputenv("DISPLAY", display.name());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // QGuiApplication keeps referring to argc and argv, so both are locals that live as long as
    // app.
    int argc = 1;
    char name[] = "tessaly-desktop-test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    auto sender = makeXTestKeySender();
    KeyWindow target;
    KeyWindow panel;
    const ReceivedKey press = testing::pasteInto(*sender, target, panel);
    EXPECT_EQ(press.key, Qt::Key_V);
    EXPECT_EQ(press.modifiers & ~Qt::KeypadModifier, Qt::ControlModifier);
}

}  // namespace
}  // namespace tessaly::platform
