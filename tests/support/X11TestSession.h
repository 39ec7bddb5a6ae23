#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace tessaly::platform::testing {

// Tests that use the X display's clipboard, keyboard or focus hold this lock for their whole run:
// ctest runs cases in parallel against one Xvfb, and these are shared by every client there.
// The lock file is "x11-session.lock" in TESSALY_TEST_RUN_DIR (else /tmp, per display).
class X11SessionLock {
public:
    X11SessionLock();
    ~X11SessionLock();
    X11SessionLock(const X11SessionLock&) = delete;
    X11SessionLock& operator=(const X11SessionLock&) = delete;

private:
    int fd_ = -1;
};

// The test process's QGuiApplication, made on first use; none when there is no X display.
bool hasDisplay();
void ensureGuiApplication();

// Runs the event loop until the condition holds or the time is up; answers the condition.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));
void pumpFor(std::chrono::milliseconds duration);

// Runs a program to its end with the event loop turning (it may talk to our own clipboard);
// its standard output, or nothing when it failed to start, timed out or exited non-zero.
std::optional<QByteArray> runProgram(const QString& program, const QStringList& arguments,
                                     const QByteArray& input = {});

// Switches the X keyboard layout for a test and puts the earlier one back afterwards.
class LayoutSwitch {
public:
    LayoutSwitch();
    ~LayoutSwitch();
    LayoutSwitch(const LayoutSwitch&) = delete;
    LayoutSwitch& operator=(const LayoutSwitch&) = delete;
    bool use(const QString& layout);

private:
    QString layout_;
    QString variant_;
};

}  // namespace tessaly::platform::testing
