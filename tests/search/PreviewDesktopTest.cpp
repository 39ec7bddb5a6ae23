// The clip preview in the program as a user meets it, on an X display of this test's own with
// openbox, in a temporary HOME: a clip copied with xclip; the panel opened over another program's
// line edit; Shift+Ctrl+I previews the clip, Tab steps to its phone number, Return opens the menu
// whose "复制并粘贴" pastes the number there, and the number becomes a clip; the panel's plug-in
// menu runs a built-in plug-in whose result is pasted but not stored. Screenshots go to
// build/test-screens/.
#include "tests/support/X11TestSession.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <optional>

namespace tessaly::test {
namespace {

using platform::testing::pumpFor;
using platform::testing::pumpUntil;
using namespace std::chrono_literals;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

QString buildDir() {
    const QByteArray dir = qgetenv("TESSALY_BUILD_DIR");
    return dir.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(dir);
}

// Xvfb and openbox for this process only.
class PrivateDesktop {
public:
    bool start() {
        for (const char* program : {"Xvfb", "openbox", "xclip", "dbus-run-session"}) {
            if (QStandardPaths::findExecutable(program).isEmpty()) {
                missing_ = program;
                return false;
            }
        }
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0",
                               QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight), "-nolisten", "tcp"});
        QByteArray number;
        while (server_.waitForReadyRead(10000)) {
            number += server_.readAllStandardOutput();
            if (number.endsWith('\n')) break;
        }
        if (number.trimmed().isEmpty()) return false;
        qputenv("DISPLAY", ":" + number.trimmed());
        qputenv("QT_QPA_PLATFORM", "xcb");
        manager_.start("openbox", {});
        QThread::msleep(400);
        return true;
    }
    ~PrivateDesktop() {
        for (QProcess* process : {&manager_, &server_}) {
            process->kill();
            process->waitForFinished();
        }
    }
    const char* missing() const { return missing_; }

private:
    QProcess server_;
    QProcess manager_;
    const char* missing_ = nullptr;
};

struct PanelWindow {
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// The mapped client window named "Tessaly" (the panel), anywhere under the window manager's frames.
std::optional<PanelWindow> findPanel(Display* display, Window parent) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<PanelWindow> found;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (QByteArray(name) == "Tessaly" && attributes.width > 400) {
                Window child = 0;
                int x = 0, y = 0;
                XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
                found = PanelWindow{children[i], x, y, attributes.width, attributes.height};
            }
            XFree(name);
        }
        if (!found) found = findPanel(display, children[i]);
    }
    if (children) XFree(children);
    return found;
}

std::optional<PanelWindow> panelWindow() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    auto found = findPanel(display, DefaultRootWindow(display));
    XCloseDisplay(display);
    return found;
}

// The window that holds the keyboard focus.
Window focusedWindow() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    XCloseDisplay(display);
    return focus;
}

void moveAndClick(int x, int y, int clicks = 1) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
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

void pressKeys(std::initializer_list<KeySym> modifiers, KeySym key) {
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

void screenshot(const QString& name) {
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QDir().mkpath(buildDir() + "/test-screens");
    image.save(buildDir() + "/test-screens/" + name + ".png");
}

class DesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!desktop.start()) return;
        static int argc = 1;
        static char name[] = "tessaly-preview-desktop-test";
        static char* argv[] = {name, nullptr};
        application = new QApplication(argc, argv);  // lives until the process ends
    }
    PrivateDesktop desktop;
    QApplication* application = nullptr;
};

DesktopEnvironment* const environment =
    static_cast<DesktopEnvironment*>(::testing::AddGlobalTestEnvironment(new DesktopEnvironment));

class PreviewDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (environment->desktop.missing()) GTEST_SKIP() << environment->desktop.missing() << " is not installed";
        ASSERT_TRUE(environment->application) << "no private X display came up";
        ASSERT_TRUE(home_.isValid());
    }
    void TearDown() override {
        if (program_.state() != QProcess::NotRunning) {
            program_.terminate();
            program_.waitForFinished(5000);
        }
    }
    void startProgram() {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home_.path());
        env.insert("XDG_CONFIG_HOME", home_.path() + "/.config");
        env.insert("XDG_DATA_HOME", home_.path() + "/.local/share");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        // Under the sanitizers the program's exit status is what this test reads: a block a Qt
        // plug-in left behind when it was unloaded must not turn it into 1. Our own code's leaks
        // are checked by the in-process tests.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        program_.setProcessEnvironment(env);
        program_.setProcessChannelMode(QProcess::MergedChannels);
        program_.start("dbus-run-session", {"--", buildDir() + "/bin/tessaly"});
        ASSERT_TRUE(program_.waitForStarted());
    }
    void copy(const QByteArray& text) {
        ASSERT_TRUE(platform::testing::runProgram("xclip", {"-selection", "clipboard", "-i"}, text));
        pumpFor(1200ms);  // the monitor polls and stores it
    }
    void focusEdit() {
        edit_.activateWindow();
        ASSERT_TRUE(pumpUntil([&] { return edit_.isActiveWindow() && edit_.hasFocus(); }, 5s));
    }
    std::optional<PanelWindow> openPanel() {
        pressKeys({XK_Control_L, XK_Alt_L}, XK_slash);
        std::optional<PanelWindow> panel;
        pumpUntil([&] { return (panel = panelWindow()).has_value() && focusedWindow() == panel->window; }, 5s);
        return panel;
    }
    std::string log() { return program_.readAll().toStdString(); }

    QTemporaryDir home_;
    QProcess program_;
    QLineEdit edit_;
};

TEST_F(PreviewDesktopTest, ASegmentPastedFromThePreviewBecomesAClipAndAPluginResultDoesNot) {
    startProgram();
    pumpFor(3s);  // the program is up and its hot keys are taken
    copy("say hello 13812345678");

    edit_.setGeometry(100, 120, 400, 40);
    edit_.show();
    focusEdit();
    auto panel = openPanel();
    ASSERT_TRUE(panel) << log();
    pumpFor(300ms);
    pressKeys({XK_Shift_L, XK_Control_L}, XK_i);  // the preview of the selected clip
    pumpFor(800ms);
    pressKeys({}, XK_Tab);  // "say hello"
    pumpFor(100ms);
    pressKeys({}, XK_Tab);  // the number
    pumpFor(300ms);
    screenshot("search-preview-desktop-segment");
    pressKeys({}, XK_Return);  // the menu at the selection
    pumpFor(500ms);
    screenshot("search-preview-desktop-menu");
    pressKeys({}, XK_Down);
    pressKeys({}, XK_Return);  // "复制并粘贴", its first item
    EXPECT_TRUE(pumpUntil([&] { return edit_.text() == "13812345678"; }, 5s))
        << "the line edit holds \"" << edit_.text().toStdString() << "\"\n"
        << log();
    EXPECT_TRUE(pumpUntil([] { return !panelWindow(); }, 3s)) << "the paste hides the panel";

    // The pasted number is the newest clip now: a double click on the first item pastes it.
    pumpFor(1500ms);
    edit_.clear();
    focusEdit();
    panel = openPanel();
    ASSERT_TRUE(panel) << log();
    pumpFor(300ms);
    moveAndClick(panel->x + 100, panel->y + 110, 2);
    EXPECT_TRUE(pumpUntil([&] { return edit_.text() == "13812345678"; }, 5s))
        << "the line edit holds \"" << edit_.text().toStdString() << "\"\n"
        << log();
    EXPECT_TRUE(pumpUntil([] { return !panelWindow(); }, 3s));

    // The first clip through the built-in "大写" plug-in (Ctrl+2: equal counts go by bundle id).
    pumpFor(1500ms);
    edit_.clear();
    focusEdit();
    ASSERT_TRUE(openPanel()) << log();
    pumpFor(300ms);
    pressKeys({}, XK_Right);  // the second item: "say hello ..."
    pumpFor(100ms);
    pressKeys({XK_Shift_L, XK_Control_L}, XK_p);
    pumpFor(500ms);
    screenshot("search-panel-desktop-plugin-menu");
    pressKeys({XK_Control_L}, XK_2);
    EXPECT_TRUE(pumpUntil([&] { return edit_.text() == "SAY HELLO 13812345678"; }, 5s))
        << "the line edit holds \"" << edit_.text().toStdString() << "\"\n"
        << log();
    EXPECT_TRUE(pumpUntil([] { return !panelWindow(); }, 3s));

    // It was not stored: the newest clip is still the number.
    pumpFor(1500ms);
    edit_.clear();
    focusEdit();
    panel = openPanel();
    ASSERT_TRUE(panel) << log();
    pumpFor(300ms);
    moveAndClick(panel->x + 100, panel->y + 110, 2);
    EXPECT_TRUE(pumpUntil([&] { return edit_.text() == "13812345678"; }, 5s))
        << "the line edit holds \"" << edit_.text().toStdString() << "\"\n"
        << log();
}

}  // namespace
}  // namespace tessaly::test
