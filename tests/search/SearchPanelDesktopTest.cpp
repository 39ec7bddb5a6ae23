// The program as a user meets it, on an X display of this test's own with openbox, in a
// temporary HOME: clips copied with xclip; another program's line edit has the focus; the
// "search" hot key opens the panel over it with the keyboard; typed pinyin initials filter and
// Return pastes the found clip there; a double click pastes an item; Escape, or another window
// taking the focus, closes the panel. With fcitx5 and its pinyin there, the first letter typed
// in the grid starts the input method's composition. Screenshots go to build/test-screens/.
#include "tests/support/PrivateDBus.h"
#include "tests/support/PrivateDesktop.h"
#include "tests/support/X11TestSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <optional>

namespace tessaly::test {
namespace {

using platform::testing::pumpFor;
using platform::testing::pumpUntil;
using namespace std::chrono_literals;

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

// Moves the keyboard focus straight to the window.
void giveFocus(Window window) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XCloseDisplay(display);
}

[[maybe_unused]] ::testing::Environment* const desktop = ::testing::AddGlobalTestEnvironment(
    new DesktopEnvironment({1280, 800}, {"xclip", "dbus-run-session"}, "tessaly-search-desktop-test"));

class SearchPanelDesktopTest : public ProgramOnDesktopTest {
protected:
    // The panel opened afresh over the emptied line edit, after a moment for the last paste.
    void reopenPanel() {
        pumpFor(1500ms);
        edit().clear();
        focusEdit();
        ASSERT_TRUE(openPanel()) << log();
        pumpFor(300ms);
    }
};

TEST_F(SearchPanelDesktopTest, TheHotKeyOpensThePanelWhereTypingFiltersAndThePasteLandsInTheOtherWindow) {
    startProgram();
    ASSERT_TRUE(programRuns());  // the program is up and its hot keys are taken
    const QByteArray bank = "中国银行的账单 12月";
    const QByteArray weather = "今天天气很好，适合散步";
    copy(bank);
    copy(weather);
    copy("meeting notes for monday");

    edit().setGeometry(100, 120, 400, 40);
    edit().show();
    focusEdit();

    QElapsedTimer hotKey;
    hotKey.start();
    auto panel = openPanel();
    ASSERT_TRUE(panel) << "the hot key opened no panel with the keyboard\n" << log();
    RecordProperty("hot_key_to_panel_ms", static_cast<int>(hotKey.elapsed()));  // a figure, not a limit
    EXPECT_EQ(panel->x, (environment_.desktop.screen().width() - panel->width) / 2) << "centred on the screen";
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
    EXPECT_TRUE(editReceives(QString::fromUtf8(bank)));
    EXPECT_TRUE(panelCloses()) << "the paste hides the panel";

    // A double click on the first item pastes the newest clip: the one just pasted, which the
    // clipboard monitor has moved to the top.
    ASSERT_NO_FATAL_FAILURE(doubleClickFirstItem());
    EXPECT_TRUE(editReceives(QString::fromUtf8(bank)));
    EXPECT_TRUE(panelCloses());

    // Escape closes it.
    focusEdit();
    ASSERT_TRUE(openPanel()) << log();
    pressKeys({}, XK_Escape);
    EXPECT_TRUE(panelCloses()) << "Escape in the select state closes the panel";
    focusEdit();
    ASSERT_TRUE(openPanel()) << log();
    // Another window taking the focus closes it (as a click there does under a click-to-focus
    // window manager). openbox may refuse a program's own request to be activated while the panel
    // holds the user's last input: then the focus is moved there as the window manager moves it.
    edit().activateWindow();
    if (!pumpUntil([&] { return edit().isActiveWindow(); }, 1s)) giveFocus(edit().winId());
    EXPECT_TRUE(panelCloses(6s)) << "the panel stayed when another window took the focus\n" << log();
}

TEST_F(SearchPanelDesktopTest, ASearchTypedJustBeforeEscapeOrACloseNeverComesBack) {
    startProgram();
    ASSERT_TRUE(programRuns());  // the program is up and its hot keys are taken
    copy("alpha one");
    copy("beta two");
    copy("gamma three");
    edit().setGeometry(100, 120, 400, 40);
    edit().show();

    // Escape within the field's pause: the search ends and stays ended.
    ASSERT_NO_FATAL_FAILURE(reopenPanel());
    typeText("alp");
    pressKeys({}, XK_Escape);
    pumpFor(600ms);
    screenshot("search-panel-escape-before-pause");
    pressKeys({}, XK_Return);
    EXPECT_TRUE(editReceives("gamma three")) << "the grid was filtered under an emptied field";
    EXPECT_TRUE(panelCloses());

    // Closed within the pause: the next show lists every clip again.
    ASSERT_NO_FATAL_FAILURE(reopenPanel());
    typeText("alp");
    pressKeys({}, XK_Escape);
    pressKeys({}, XK_Escape);
    ASSERT_TRUE(panelCloses());
    ASSERT_NO_FATAL_FAILURE(reopenPanel());
    pressKeys({}, XK_Return);
    EXPECT_TRUE(editReceives("gamma three")) << "the next show kept the search of the last one";
}

TEST_F(SearchPanelDesktopTest, TheKeypadEnterPastesFromTheFieldAndTheGrid) {
    startProgram();
    ASSERT_TRUE(programRuns());  // the program is up and its hot keys are taken
    copy("first clip");
    copy("second clip");
    edit().setGeometry(100, 120, 400, 40);
    edit().show();

    ASSERT_NO_FATAL_FAILURE(reopenPanel());
    typeText("first");
    pumpFor(1500ms);
    pressKeys({}, XK_KP_Enter);
    EXPECT_TRUE(editReceives("first clip")) << "the keypad's Enter in the field";
    EXPECT_TRUE(panelCloses());

    ASSERT_NO_FATAL_FAILURE(reopenPanel());
    pressKeys({}, XK_KP_Enter);
    EXPECT_TRUE(editReceives("first clip")) << "the keypad's Enter in the grid (the pasted clip came to the top)";
    EXPECT_TRUE(panelCloses());
}

// Copies 0.65 s apart, each caught by its own poll of the monitor: some two of six fall within
// one second, and still the newest is first. Each Ctrl+P pastes the fifth clip of the first row,
// which then comes to the top, so five pastes walk the order of copying.
TEST_F(SearchPanelDesktopTest, ClipsCopiedWithinOneSecondListInTheOrderOfCopying) {
    startProgram();
    ASSERT_TRUE(programRuns());  // the program is up and its hot keys are taken
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(platform::testing::runProgram("xclip", {"-selection", "clipboard", "-i"},
                                                  QByteArray("copy ") + QByteArray::number(i)));
        pumpFor(650ms);
    }
    pumpFor(1000ms);
    edit().setGeometry(100, 120, 400, 40);
    edit().show();
    for (int expected = 2; expected <= 6; ++expected) {
        ASSERT_NO_FATAL_FAILURE(reopenPanel());
        if (expected == 2) screenshot("search-panel-order-of-copying");
        pressKeys({XK_Control_L}, XK_p);
        EXPECT_TRUE(editReceives(QStringLiteral("copy %1").arg(expected))) << "the fifth clip of the first row";
        EXPECT_TRUE(panelCloses());
    }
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
    auto env = homeEnvironment();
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
    ASSERT_NO_FATAL_FAILURE(launch(env, programPath(), {}));
    ASSERT_TRUE(programRuns());
    const QByteArray greeting = "你好世界，今天很好";
    copy(greeting);
    copy("meeting notes for monday");

    edit().setGeometry(100, 120, 400, 40);
    edit().show();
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
    EXPECT_TRUE(pumpUntil([&] { return edit().text() == QString::fromUtf8(greeting); }, 5s))
        << "the search for what pinyin made of \"nihao\" pasted \"" << edit().text().toStdString() << "\"\n"
        << log();
    inputMethod.terminate();
    if (!inputMethod.waitForFinished(3000)) inputMethod.kill();
}

}  // namespace
}  // namespace tessaly::test
