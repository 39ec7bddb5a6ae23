/*
 * Runs the program under test on an X display of its own and works it as a user would.
 * DesktopEnvironment::SetUp() starts the display and window manager through PrivateDesktop, then
 * makes the QApplication, which needs DISPLAY to be set by then. A ProgramOnDesktopTest launches
 * the program, sends keys and clicks through XTest, and polls windows, the line edit or the
 * program's output until the expected state or a timeout. The X helpers open a short connection
 * through DISPLAY for each call, so they depend on that start as well.
 */
#include "tests/support/PrivateDesktop.h"

#include "tests/support/WidgetTests.h"
#include "tests/support/X11TestSession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <string>
#include <utility>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tessaly::test {
namespace {

using platform::testing::pumpFor;
using platform::testing::pumpUntil;
using namespace std::chrono_literals;

// Set by the DesktopEnvironment constructor and not owned here. An environment must exist before a
// fixture is constructed, because the fixture binds a reference to it.
DesktopEnvironment* currentEnvironment = nullptr;

bool displayAnswers(const QByteArray& name) {
    Display* connection = XOpenDisplay(name.constData());
    if (!connection) return false;
    XCloseDisplay(connection);
    return true;
}

// Searches depth first, because the window manager puts client windows inside its frames and the
// wanted one is then not a direct child of the root. A window that is not viewable is skipped with
// its subtree, which loses nothing: a window below an unmapped one cannot be viewable. The width
// must exceed the minimum, so 400 rejects a window 400 wide and takes one of 401.
std::optional<WindowPlace> findWindowUnder(Display* display, Window parent, const QByteArray& wanted,
                                           int minimumWidth) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<WindowPlace> found;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (QByteArray(name) == wanted && attributes.width > minimumWidth) {
                Window child = 0;
                int x = 0, y = 0;
                // The attributes give a position relative to the parent, here often a frame.
                // Clicks need root coordinates, so the window's own corner is translated.
                XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
                found = WindowPlace{children[i], x, y, attributes.width, attributes.height};
            }
            XFree(name);
        }
        if (!found) found = findWindowUnder(display, children[i], wanted, minimumWidth);
    }
    // The list from XQueryTree belongs to the caller. The loop ends through its condition when
    // something is found, rather than by returning, so that this line is still reached.
    if (children) XFree(children);
    return found;
}

}  // namespace

QString buildDir() {
    const QByteArray dir = qgetenv("TESSALY_BUILD_DIR");
    return dir.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(dir);
}

QString programPath() {
    const QString installed = qEnvironmentVariable("TESSALY_PROGRAM");
    return installed.isEmpty() ? buildDir() + "/bin/tessaly" : installed;
}

PrivateDesktop::PrivateDesktop(QSize screen, std::vector<const char*> programs)
    : screen_(screen), programs_(std::move(programs)) {}

PrivateDesktop::~PrivateDesktop() {
    // The clients end before the server they are connected to. For a process that was never
    // started both calls return at once.
    for (QProcess* process : {&tray_, &manager_, &server_}) {
        process->kill();
        process->waitForFinished();
    }
}

bool PrivateDesktop::start() {
    std::vector<const char*> needed{"Xvfb", "openbox"};
    needed.insert(needed.end(), programs_.begin(), programs_.end());
    // Checked before anything starts, so a missing tool leaves no half-built desktop and missing()
    // can name it.
    for (const char* program : needed) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            missing_ = program;
            return false;
        }
    }
    // With -displayfd the server picks a free display number itself and writes it to its standard
    // output, so parallel runs do not compete for a fixed one.
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0",
                           QStringLiteral("%1x%2x24").arg(screen_.width()).arg(screen_.height()), "-nolisten", "tcp"});
    QByteArray number;
    // The number can arrive in pieces, so reading goes on to the newline. Output of "99" and a
    // newline becomes the display name ":99".
    while (server_.waitForReadyRead(10000)) {
        number += server_.readAllStandardOutput();
        if (number.endsWith('\n')) break;
    }
    if (number.trimmed().isEmpty()) return false;
    const QByteArray name = ":" + number.trimmed();
    // Set before openbox starts, since child processes inherit this environment, and before the
    // QApplication picks its platform plug-in.
    qputenv("DISPLAY", name);
    qputenv("QT_QPA_PLATFORM", "xcb");
    manager_.start("openbox", {});
    // Up to 100 tries with 50 ms between them, about five seconds. The check at the end decides
    // the result when the tries run out.
    for (int attempt = 0; attempt < 100 && !displayAnswers(name); ++attempt) QThread::msleep(50);
    QThread::msleep(400);  // openbox takes the screen
    return displayAnswers(name);
}

void PrivateDesktop::startTray(int height, bool dark) {
    // A QProcess runs one process at a time, so the old tray must have ended before the start
    // below.
    stopTray();
    QStringList arguments{"--edge",        "top",     "--align",  "right",
                          "--widthtype",   "request", "--height", QString::number(height),
                          "--SetDockType", "true"};
    if (dark) {
        arguments << "--transparent"
                  << "true"
                  << "--alpha"
                  << "0"
                  << "--tint"
                  << "0x202020";
    } else {
        arguments << "--transparent"
                  << "false";
    }
    // Returns without waiting: the tray may not be on the screen yet when the caller goes on.
    tray_.start("trayer", arguments);
}

void PrivateDesktop::stopTray() {
    tray_.kill();
    tray_.waitForFinished();
}

DesktopEnvironment::DesktopEnvironment(QSize screen, std::vector<const char*> programs, const char* applicationName)
    : desktop(screen, std::move(programs)), applicationName_(applicationName) {
    currentEnvironment = this;
}

void DesktopEnvironment::SetUp() {
    // Leaves application null. The fixture's SetUp() then tells a missing tool, which skips the
    // test, from a display that failed, which fails it.
    if (!desktop.start()) return;
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static.
    // The name is assigned before argv is initialised, because argv takes the pointer to its data.
    static int argc = 1;
    static QByteArray name;
    name = applicationName_;
    static char* argv[] = {name.data(), nullptr};
    application = new QApplication(argc, argv);
}

DesktopEnvironment& DesktopEnvironment::current() { return *currentEnvironment; }

std::optional<WindowPlace> findWindow(const QByteArray& name, int minimumWidth) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    auto found = findWindowUnder(display, DefaultRootWindow(display), name, minimumWidth);
    XCloseDisplay(display);
    return found;
}

// Returns 0 when the display cannot be opened, which matches no real window.
unsigned long focusedWindow() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    XCloseDisplay(display);
    return focus;
}

void moveAndClick(int x, int y, int clicks) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    // Screen -1 means the one the pointer is on. The flush sends the motion at once, and the pause
    // lets the window below notice the pointer before the button goes down.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
    QThread::msleep(80);
    for (int i = 0; i < clicks; ++i) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        QThread::msleep(40);
    }
    XCloseDisplay(display);
}

// Modifiers go down first and come up last, so the key is seen with them held; one left down would
// alter later input. Closing the display also sends the queued events, so no flush is needed.
void pressKeys(std::initializer_list<unsigned long> modifiers, unsigned long key) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    for (const KeySym modifier : modifiers)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
    for (const KeySym modifier : modifiers)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), False, CurrentTime);
    XCloseDisplay(display);
}

// Meant for plain lower-case letters and digits, whose keysym names are the characters themselves.
// No Shift is pressed, so a capital would arrive in lower case.
void typeText(const char* letters) {
    for (const char* c = letters; *c; ++c) {
        pressKeys({}, XStringToKeysym(std::string(1, *c).c_str()));
        pumpFor(30ms);
    }
}

QImage screenshot(const QString& name) { return platform::testing::saveScreen(name); }

bool takesFocus(QWidget& widget, std::chrono::milliseconds timeout) {
    widget.activateWindow();
    // Activation is a request that the window manager answers later, so the outcome is polled.
    return pumpUntil([&] { return widget.isActiveWindow() && widget.hasFocus(); }, timeout);
}

ProgramOnDesktopTest::ProgramOnDesktopTest() : environment_(DesktopEnvironment::current()) {}

// Defined here, where QLineEdit is a complete type, as the unique_ptr needs in order to delete it.
ProgramOnDesktopTest::~ProgramOnDesktopTest() = default;

void ProgramOnDesktopTest::SetUp() {
    // Comes before the check of application, which is null in this case too; the other order would
    // report a failure instead of a skip.
    if (environment_.desktop.missing()) GTEST_SKIP() << environment_.desktop.missing() << " is not installed";
    ASSERT_TRUE(environment_.application) << "no private X display came up";
    ASSERT_TRUE(home_.isValid());
    // A widget can be made only once the QApplication exists.
    edit_ = std::make_unique<QLineEdit>();
}

namespace {

QByteArray fileText(const QString& path) {
    QFile file(path);
    // An unreadable file reads as empty, so a process that has just ended counts as having no
    // children or no name.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The program's processes that the launched one (dbus-run-session) started: ending only the
// launcher would leave them running, and their icon would come to the next test's tray.
QList<qint64> programsUnder(qint64 launcher) {
    QList<qint64> programs;
    const QString children = QString::fromLatin1(fileText(QStringLiteral("/proc/%1/task/%1/children").arg(launcher)));
    for (const QString& child : children.split(' ', Qt::SkipEmptyParts)) {
        // Other children of the launcher, such as its bus daemon, are passed over. The name in
        // comm ends with a newline, hence the trim.
        if (fileText("/proc/" + child + "/comm").trimmed() == "tessaly") programs << child.toLongLong();
    }
    return programs;
}

}  // namespace

void ProgramOnDesktopTest::TearDown() {
    if (program_.state() != QProcess::NotRunning) {
        // Ends the program first, so that the launcher can finish by itself; the second block is
        // for a launcher still running after five seconds.
        for (const qint64 program : programsUnder(program_.processId())) ::kill(static_cast<pid_t>(program), SIGTERM);
        program_.waitForFinished(5000);
    }
    if (program_.state() != QProcess::NotRunning) {
        program_.terminate();
        program_.waitForFinished(5000);
    }
}

QProcessEnvironment ProgramOnDesktopTest::homeEnvironment() const {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home_.path());
    environment.insert("XDG_CONFIG_HOME", home_.path() + "/.config");
    environment.insert("XDG_DATA_HOME", home_.path() + "/.local/share");
    // No accessibility bridge: asking the session bus for one starts an accessibility bus of its
    // own, which outlives the program.
    environment.insert("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent");
    environment.insert("NO_AT_BRIDGE", "1");
    return environment;
}

void ProgramOnDesktopTest::startProgram() {
    auto environment = homeEnvironment();
    // The inherited session bus address is dropped, and dbus-run-session gives the program a bus
    // of its own.
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    launch(environment, "dbus-run-session", {"--", programPath()});
}

void ProgramOnDesktopTest::launch(QProcessEnvironment environment, const QString& program,
                                  const QStringList& arguments) {
    // Under the sanitizers the program's exit status is what these tests read: a block a Qt
    // plug-in left behind when it was unloaded must not turn it into 1. Our own code's leaks are
    // checked by the in-process tests.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    program_.setProcessEnvironment(environment);
    // Error output joins standard output, so log() and programRuns() see both in one stream.
    program_.setProcessChannelMode(QProcess::MergedChannels);
    program_.start(program, arguments);
    ASSERT_TRUE(program_.waitForStarted());
}

std::string ProgramOnDesktopTest::log() {
    // Takes the text programRuns() had set aside and empties it, then adds what came since, so
    // output is returned once and in order.
    std::string text = std::exchange(unread_, {});
    return text + program_.readAll().toStdString();
}

::testing::AssertionResult ProgramOnDesktopTest::programRuns(std::chrono::milliseconds timeout) {
    // Text already held is not searched: with 200 characters unread, the search starts at 200, and
    // the message of an earlier start does not count. Searching the collected text rather than the
    // newest piece also finds a message split between two reads.
    const std::size_t from = unread_.size();
    if (pumpUntil(
            [&] {
                unread_ += program_.readAll().toStdString();
                return unread_.find("Tessaly is running", from) != std::string::npos;
            },
            timeout))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program never logged that it is running\n" << unread_;
}

void ProgramOnDesktopTest::copy(const QByteArray& text) {
    ASSERT_TRUE(platform::testing::runProgram("xclip", {"-selection", "clipboard", "-i"}, text));
    pumpFor(1200ms);  // the monitor polls and stores it
}

void ProgramOnDesktopTest::focusEdit() { ASSERT_TRUE(takesFocus(*edit_)); }

::testing::AssertionResult ProgramOnDesktopTest::editReceives(const QString& text) {
    if (pumpUntil([&] { return edit_->text() == text; }, 5s)) return ::testing::AssertionSuccess();
    // Calling log() here uses up the output, so a later call returns just what follows.
    return ::testing::AssertionFailure() << "the line edit holds \"" << edit_->text().toStdString() << "\"\n" << log();
}

std::optional<WindowPlace> ProgramOnDesktopTest::panelWindow() { return findWindow("Tessaly", 400); }

std::optional<WindowPlace> ProgramOnDesktopTest::openPanel() {
    pressKeys({XK_Control_L, XK_Alt_L}, XK_slash);
    std::optional<WindowPlace> panel;
    // The window is looked up again on each poll, so the place returned is the latest one seen.
    // Waiting for the focus keeps later keys from going to the line edit.
    pumpUntil([&] { return (panel = panelWindow()).has_value() && focusedWindow() == panel->window; }, 10s);
    return panel;
}

::testing::AssertionResult ProgramOnDesktopTest::panelCloses(std::chrono::milliseconds timeout) {
    if (pumpUntil([] { return !panelWindow(); }, timeout)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the panel is still open";
}

void ProgramOnDesktopTest::doubleClickFirstItem() {
    pumpFor(1500ms);
    // Emptied first, so that text found afterwards comes from this paste, and focused so that the
    // edit is the active window when the panel opens.
    edit_->clear();
    focusEdit();
    const auto panel = openPanel();
    ASSERT_TRUE(panel) << log();
    pumpFor(300ms);
    // The offsets count from the panel's corner and are meant to hit the first item: a panel at
    // (300, 200) is clicked at (400, 310). A change to the layout above the list needs a new
    // offset here.
    moveAndClick(panel->x + 100, panel->y + 110, 2);
}

}  // namespace tessaly::test
