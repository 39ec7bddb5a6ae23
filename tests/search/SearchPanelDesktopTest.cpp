// The program as a user meets it, on an X display of this test's own with openbox, in a
// temporary HOME: clips copied with xclip; another program's line edit has the focus; the
// "search" hot key opens the panel over it with the keyboard; typed pinyin initials filter and
// Return pastes the found clip there; a double click pastes an item; Escape, or another window
// taking the focus, closes the panel. With fcitx5 and its pinyin there, the first letter typed
// in the grid starts the input method's composition. Screenshots go to build/test-screens/.
#include "tests/support/PrivateDBus.h"
#include "tests/support/X11TestSession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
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

// The names in a window's _NET_WM_STATE.
QStringList windowStates(Window window) {
    QStringList names;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &rest, &data) == Success &&
        data) {
        const auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(display, atoms[i]);
            names << QString::fromLatin1(name);
            XFree(name);
        }
        XFree(data);
    }
    XCloseDisplay(display);
    return names;
}

// A window's _NET_WM_DESKTOP; 0xFFFFFFFF is every desktop.
std::optional<unsigned long> windowDesktop(Window window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<unsigned long> desktop;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_DESKTOP", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &rest, &data) == Success &&
        data) {
        if (count == 1) desktop = *reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFUL;
        XFree(data);
    }
    XCloseDisplay(display);
    return desktop;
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

void typeText(const char* letters) {
    for (const char* c = letters; *c; ++c) {
        pressKeys({}, XStringToKeysym(std::string(1, *c).c_str()));
        pumpFor(30ms);
    }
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
        static char name[] = "tessaly-search-desktop-test";
        static char* argv[] = {name, nullptr};
        application = new QApplication(argc, argv);  // lives until the process ends
    }
    PrivateDesktop desktop;
    QApplication* application = nullptr;
};

DesktopEnvironment* const environment =
    static_cast<DesktopEnvironment*>(::testing::AddGlobalTestEnvironment(new DesktopEnvironment));

class SearchPanelDesktopTest : public ::testing::Test {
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
        pumpUntil([&] { return (panel = panelWindow()).has_value() && focusedWindow() == panel->window; }, 10s);
        return panel;
    }
    std::string log() { return program_.readAll().toStdString(); }

    QTemporaryDir home_;
    QProcess program_;
    QLineEdit edit_;
};

TEST_F(SearchPanelDesktopTest, TheHotKeyOpensThePanelWhereTypingFiltersAndThePasteLandsInTheOtherWindow) {
    startProgram();
    pumpFor(3s);  // the program is up and its hot keys are taken
    const QByteArray bank = "中国银行的账单 12月";
    const QByteArray weather = "今天天气很好，适合散步";
    copy(bank);
    copy(weather);
    copy("meeting notes for monday");

    edit_.setGeometry(100, 120, 400, 40);
    edit_.show();
    focusEdit();

    QElapsedTimer hotKey;
    hotKey.start();
    auto panel = openPanel();
    ASSERT_TRUE(panel) << "the hot key opened no panel with the keyboard\n" << log();
    RecordProperty("hot_key_to_panel_ms", static_cast<int>(hotKey.elapsed()));  // a figure, not a limit
    EXPECT_EQ(panel->x, (kScreenWidth - panel->width) / 2) << "centred on the screen";
    QStringList states;
    pumpUntil([&] { return (states = windowStates(panel->window)).contains("_NET_WM_STATE_SKIP_PAGER"); }, 2s);
    for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        EXPECT_TRUE(states.contains(state)) << state << " missing from " << states.join(' ').toStdString();
    }
    EXPECT_TRUE(states.contains("_NET_WM_STATE_STICKY") || windowDesktop(panel->window) == 0xFFFFFFFFUL)
        << "the panel is not on every desktop";
    pumpFor(300ms);
    screenshot("search-panel-select");

    // A letter in the select state starts the search; the initials find the older clip.
    typeText("zgyh");
    // The program filters in its own process: give a loaded (or instrumented) build time to
    // finish before Return chooses.
    pumpFor(1500ms);
    screenshot("search-panel-input");
    pressKeys({}, XK_Return);
    EXPECT_TRUE(pumpUntil([&] { return edit_.text() == QString::fromUtf8(bank); }, 5s))
        << "the line edit holds \"" << edit_.text().toStdString() << "\"\n"
        << log();
    EXPECT_TRUE(pumpUntil([] { return !panelWindow(); }, 3s)) << "the paste hides the panel";

    // A double click on the first item pastes the newest clip: the one just pasted, which the
    // clipboard monitor has moved to the top.
    pumpFor(1500ms);
    edit_.clear();
    focusEdit();
    panel = openPanel();
    ASSERT_TRUE(panel) << log();
    pumpFor(300ms);
    moveAndClick(panel->x + 100, panel->y + 110, 2);
    EXPECT_TRUE(pumpUntil([&] { return edit_.text() == QString::fromUtf8(bank); }, 5s))
        << "the line edit holds \"" << edit_.text().toStdString() << "\"\n"
        << log();
    EXPECT_TRUE(pumpUntil([] { return !panelWindow(); }, 3s));

    // Escape closes it.
    focusEdit();
    ASSERT_TRUE(openPanel()) << log();
    pressKeys({}, XK_Escape);
    EXPECT_TRUE(pumpUntil([] { return !panelWindow(); }, 3s)) << "Escape in the select state closes the panel";
    focusEdit();
    ASSERT_TRUE(openPanel()) << log();
    // Another window taking the focus closes it (as a click there does under a click-to-focus
    // window manager).
    edit_.activateWindow();
    EXPECT_TRUE(pumpUntil([] { return !panelWindow(); }, 6s)) << "the panel stayed when another window took the focus\n"
                                                              << log();
}

// What fcitx5 with pinyin needs, or the first part missing.
const char* missingInputMethodPart() {
    if (QStandardPaths::findExecutable("fcitx5").isEmpty()) return "fcitx5";
    if (!QFile::exists("/usr/share/fcitx5/inputmethod/pinyin.conf")) return "fcitx5-chinese-addons (pinyin)";
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                       "/platforminputcontexts/libfcitx5platforminputcontextplugin.so")) {
        return "fcitx5-frontend-qt6";
    }
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) return "dbus-daemon";
    return nullptr;
}

// The profile fcitx5's setup writes for a user who adds pinyin beside the keyboard, pinyin on in
// every new window.
void writeFcitxProfile(const QString& home) {
    QDir().mkpath(home + "/.config/fcitx5");
    QFile profile(home + "/.config/fcitx5/profile");
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write(
        "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
        "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
        "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
        "[GroupOrder]\n0=Default\n");
    QFile config(home + "/.config/fcitx5/config");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[Behavior]\nActiveByDefault=True\n");
}

TEST_F(SearchPanelDesktopTest, WithPinyinTheFirstLetterTypedInTheGridStartsTheComposition) {
    if (const char* missing = missingInputMethodPart()) GTEST_SKIP() << missing << " is not installed";
    writeFcitxProfile(home_.path());
    platform::testing::PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning());
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home_.path());
    env.insert("XDG_CONFIG_HOME", home_.path() + "/.config");
    env.insert("XDG_DATA_HOME", home_.path() + "/.local/share");
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    QProcess inputMethod;
    inputMethod.setProcessEnvironment(env);
    inputMethod.setProcessChannelMode(QProcess::MergedChannels);
    inputMethod.start("fcitx5", {});
    ASSERT_TRUE(inputMethod.waitForStarted());
    pumpFor(2500ms);

    // The program on the same bus, through fcitx5's Qt frontend.
    env.insert("QT_IM_MODULE", "fcitx");
    env.insert("XMODIFIERS", "@im=fcitx");
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    program_.setProcessEnvironment(env);
    program_.setProcessChannelMode(QProcess::MergedChannels);
    program_.start(buildDir() + "/bin/tessaly", {});
    ASSERT_TRUE(program_.waitForStarted());
    pumpFor(3s);
    const QByteArray greeting = "你好世界，今天很好";
    copy(greeting);
    copy("meeting notes for monday");

    edit_.setGeometry(100, 120, 400, 40);
    edit_.show();
    focusEdit();
    ASSERT_TRUE(openPanel()) << log();
    pumpFor(500ms);  // the input method makes its context for the panel's window
    typeText("n");
    pumpFor(500ms);
    screenshot("search-panel-pinyin-first-letter");
    typeText("ihao");
    pumpFor(500ms);
    pressKeys({}, XK_space);  // the first candidate, 你好
    pumpFor(600ms);
    screenshot("search-panel-pinyin-committed");
    pressKeys({}, XK_Return);
    EXPECT_TRUE(pumpUntil([&] { return edit_.text() == QString::fromUtf8(greeting); }, 5s))
        << "the search for what pinyin made of \"nihao\" pasted \"" << edit_.text().toStdString() << "\"\n"
        << log();
    inputMethod.terminate();
    if (!inputMethod.waitForFinished(3000)) inputMethod.kill();
}

}  // namespace
}  // namespace tessaly::test
