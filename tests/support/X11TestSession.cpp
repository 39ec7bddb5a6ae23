/*
 * Lets test processes share one X display: a lock gives them turns, and the waits keep Qt's event
 * loop turning. Waiting, running programs and switching layouts all end in pumpUntil, so a child
 * process that asks this process for the clipboard still gets its answer.
 */
#include "tests/support/X11TestSession.h"

#include "tests/support/Waits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cstdlib>

#include <memory>
#include <string>

namespace tessaly::platform::testing {

X11SessionLock::X11SessionLock() {
    const char* runDir = std::getenv("TESSALY_TEST_RUN_DIR");
    std::string path = runDir ? std::string(runDir) + "/x11-session.lock"
                              : "/tmp/tessaly-x11-session" +
                                    std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") + ".lock";
    // The flock belongs to the open file, so a child program inheriting the descriptor could hold
    // the lock after this process closes it; O_CLOEXEC prevents that.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

X11SessionLock::~X11SessionLock() {
    // Closing releases the lock. The file stays, so processes already waiting and later ones lock
    // the same file.
    if (fd_ >= 0) ::close(fd_);
}

bool hasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

void ensureGuiApplication() {
    // Without a display Qt's xcb plugin would abort the process, so no application is made.
    if (QCoreApplication::instance() || !hasDisplay()) return;
    // Xvfb resets itself when its last client leaves and refuses connections meanwhile: wait
    // until it answers, and keep that connection until Qt has its own.
    Display* probe = nullptr;
    // At most 100 tries, 50 ms apart: about 5 seconds.
    for (int attempt = 0; attempt < 100 && !(probe = XOpenDisplay(nullptr)); ++attempt) QThread::msleep(50);
    // Qt keeps references to argc and argv, so they must live as long as the application.
    static int argc = 1;
    static char name[] = "tessaly-desktop-test";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Lives until the process ends: one application per test process.
    static auto* app = new QGuiApplication(argc, argv);
    (void)app;
    if (probe) XCloseDisplay(probe);
}

// The condition is checked first: if it already holds, no events are processed.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return test::pollUntil(condition, timeout, std::chrono::milliseconds(5),
                           [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

void pumpFor(std::chrono::milliseconds duration) {
    pumpUntil([] { return false; }, duration);
}

std::optional<QByteArray> runProgram(const QString& program, const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) return std::nullopt;
    if (!input.isEmpty()) process.write(input);
    // Ends the child's input, so a program that reads until end of file can finish.
    process.closeWriteChannel();
    if (!pumpUntil([&] { return process.state() == QProcess::NotRunning; })) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return process.readAllStandardOutput();
}

LayoutSwitch::LayoutSwitch() {
    const auto query = runProgram("setxkbmap", {"-query"});
    for (const auto& line : QString::fromUtf8(query.value_or("")).split('\n')) {
        // "layout: us,de" gives two parts and keeps "us,de"; without a variant line, variant_
        // stays empty.
        const auto parts = line.split(':');
        if (parts.size() != 2) continue;
        if (parts[0].trimmed() == "layout") layout_ = parts[1].trimmed();
        if (parts[0].trimmed() == "variant") variant_ = parts[1].trimmed();
    }
    if (layout_.isEmpty()) layout_ = "us";
}

LayoutSwitch::~LayoutSwitch() { runProgram("setxkbmap", {"-layout", layout_, "-variant", variant_}); }

bool LayoutSwitch::use(const QString& layout) {
    // The empty variant clears the earlier one, which the new layout may not have.
    return runProgram("setxkbmap", {"-layout", layout, "-variant", ""}).has_value();
}

}  // namespace tessaly::platform::testing
