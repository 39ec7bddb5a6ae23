// The program as a new user meets it, on an X display of this test's own with a window manager
// and a tray host, in a temporary HOME: the tray icon appears, a click opens the menu, a copy
// made with xclip is in it, the main hot key and Ctrl+1 type it into another program's line
// edit, and "退出" ends the program with status 0. Screenshots go to build/test-screens/.
#include "tests/support/PrivateDesktop.h"
#include "tests/support/X11TestSession.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <optional>

#include <csignal>

namespace tessaly::test {
namespace {

using platform::testing::pumpFor;
using platform::testing::pumpUntil;
using namespace std::chrono_literals;

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 700;
constexpr int kTrayHeight = 28;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The mapped override-redirect windows wider than `minimum` (our menus are such popups).
std::optional<Rect> popupWindow(int minimum = 80) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<Rect> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
            if (attributes.map_state == IsViewable && attributes.override_redirect && attributes.width > minimum &&
                attributes.height > minimum) {
                found = Rect{attributes.x, attributes.y, attributes.width, attributes.height};
            }
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

// The icon in the tray's right end: dark ink and a light board. An empty tray has no dark
// pixels there, and the desktop (black) no light ones.
bool showsIcon(const QImage& screen) {
    int dark = 0, light = 0;
    for (int y = 4; y < kTrayHeight - 4; ++y) {
        for (int x = kScreenWidth - 22; x < kScreenWidth - 4; ++x) {
            const int lightness = screen.pixelColor(x, y).lightness();
            if (lightness < 80) ++dark;
            if (lightness > 200) ++light;
        }
    }
    return dark > 20 && light > 20;
}

DesktopEnvironment* const environment =
    static_cast<DesktopEnvironment*>(::testing::AddGlobalTestEnvironment(new DesktopEnvironment(
        {kScreenWidth, kScreenHeight}, {"trayer", "xclip", "dbus-run-session"}, "tessaly-shell-desktop-test")));

class DesktopEndToEndTest : public ProgramOnDesktopTest {
protected:
    bool waitForIcon(std::chrono::milliseconds timeout = 15s) {
        return pumpUntil([] { return showsIcon(QGuiApplication::primaryScreen()->grabWindow(0).toImage()); }, timeout);
    }
    void clickIcon() { moveAndClick(kScreenWidth - kTrayHeight / 2 - 2, kTrayHeight / 2); }
};

TEST_F(DesktopEndToEndTest, TheIconTheMenuAClipPastedByHotKeyAndQuit) {
    environment->desktop.startTray(kTrayHeight);
    QElapsedTimer launch;
    launch.start();
    startProgram();
    ASSERT_TRUE(waitForIcon()) << "the icon never appeared in the tray\n" << log();
    RecordProperty("launch_to_icon_ms", static_cast<int>(launch.elapsed()));  // a figure, not a limit
    ASSERT_TRUE(programRuns());                                               // its monitor watches the clipboard
    screenshot("tray-icon");

    const QByteArray text = "端到端 copied by xclip";
    ASSERT_TRUE(platform::testing::runProgram("xclip", {"-selection", "clipboard", "-i"}, text));
    pumpFor(1500ms);

    clickIcon();
    ASSERT_TRUE(pumpUntil([] { return popupWindow().has_value(); }, 5s)) << "a click on the icon opened no menu\n"
                                                                         << log();
    pumpFor(300ms);
    screenshot("menu-open");
    pressKeys({}, XK_Escape);
    ASSERT_TRUE(pumpUntil([] { return !popupWindow().has_value(); }, 5s));

    // Another program's line edit has the focus; the hot key pops the menu up, Ctrl+1 picks the
    // newest clip and it is typed there.
    edit().setGeometry(100, 200, 400, 40);
    edit().show();
    ASSERT_TRUE(takesFocus(edit()));
    QElapsedTimer hotKey;
    hotKey.start();
    pressKeys({XK_Control_L, XK_Alt_L}, XK_v);
    ASSERT_TRUE(pumpUntil([] { return popupWindow().has_value(); }, 5s)) << "the hot key opened no menu\n" << log();
    RecordProperty("hot_key_to_menu_ms", static_cast<int>(hotKey.elapsed()));
    pumpFor(300ms);
    screenshot("menu-by-hot-key");
    pressKeys({XK_Control_L}, XK_1);
    EXPECT_TRUE(editReceives(QString::fromUtf8(text)));

    // "退出" is the menu's last item.
    pumpFor(500ms);
    clickIcon();
    std::optional<Rect> menu;
    const bool opened = pumpUntil([&] { return (menu = popupWindow()).has_value(); }, 5s);
    screenshot("menu-before-quit");
    ASSERT_TRUE(opened) << log();
    pumpFor(300ms);
    moveAndClick(menu->x + 60, menu->y + menu->height - 14);
    ASSERT_TRUE(pumpUntil([&] { return program_.state() == QProcess::NotRunning; }, 10s)) << "the program did not quit";
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0) << log();
}

// Copies 0.65 s apart, each caught by its own poll of the monitor: some two of six texts fall
// within one second, and still the menu lists the newest first. Each Ctrl+6 pastes the sixth
// row, which then comes to the top, so five pastes walk the order of copying. An image copied
// last shows its row's shortcut and submenu arrow side by side.
TEST_F(DesktopEndToEndTest, TheMenuListsClipsCopiedWithinOneSecondInTheOrderOfCopying) {
    environment->desktop.startTray(kTrayHeight);
    startProgram();
    ASSERT_TRUE(waitForIcon()) << log();
    ASSERT_TRUE(programRuns());
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(platform::testing::runProgram("xclip", {"-selection", "clipboard", "-i"},
                                                  QByteArray("copy ") + QByteArray::number(i)));
        pumpFor(650ms);
    }
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(QColor(0x30, 0x90, 0xE0));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    ASSERT_TRUE(platform::testing::runProgram("xclip", {"-selection", "clipboard", "-t", "image/png", "-i"}, png));
    pumpFor(1500ms);

    edit().setGeometry(100, 200, 400, 40);
    edit().show();
    for (int expected = 2; expected <= 6; ++expected) {
        pumpFor(1500ms);
        edit().clear();
        ASSERT_TRUE(takesFocus(edit()));
        pressKeys({XK_Control_L, XK_Alt_L}, XK_v);
        ASSERT_TRUE(pumpUntil([] { return popupWindow().has_value(); }, 5s)) << log();
        pumpFor(300ms);
        if (expected == 2) {
            screenshot("menu-order-of-copying");
            // The second text row's submenu: its plug-in section under its title.
            for (int i = 0; i < 4; ++i) pressKeys({}, XK_Down);
            pressKeys({}, XK_Right);
            pumpFor(500ms);
            screenshot("menu-clip-submenu");
            pressKeys({}, XK_Left);
            pumpFor(200ms);
        }
        pressKeys({XK_Control_L}, XK_6);
        EXPECT_TRUE(editReceives(QStringLiteral("copy %1").arg(expected))) << "the sixth row of the menu";
        pumpUntil([] { return !popupWindow().has_value(); }, 5s);
    }
}

// The "↑" items are chosen with Super held: the paste reaches the line edit while Super is
// still down (a Ctrl+Super+V would paste nothing there).
TEST_F(DesktopEndToEndTest, AnUpArrowItemChosenWithSuperHeldPastesIntoALineEdit) {
    environment->desktop.startTray(kTrayHeight);
    startProgram();
    ASSERT_TRUE(waitForIcon()) << log();
    ASSERT_TRUE(programRuns());
    copy("alpha");
    copy("beta");
    edit().setGeometry(100, 200, 400, 40);
    edit().show();
    ASSERT_TRUE(takesFocus(edit()));
    pressKeys({XK_Control_L, XK_Alt_L}, XK_v);
    ASSERT_TRUE(pumpUntil([] { return popupWindow().has_value(); }, 5s)) << "the hot key opened no menu\n" << log();
    pumpFor(300ms);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const KeyCode super = XKeysymToKeycode(display, XK_Super_L);
    const KeyCode one = XKeysymToKeycode(display, XK_1);
    XTestFakeKeyEvent(display, super, True, CurrentTime);
    XSync(display, False);
    pumpFor(300ms);
    screenshot("menu-alternates");
    XTestFakeKeyEvent(display, one, True, CurrentTime);
    XTestFakeKeyEvent(display, one, False, CurrentTime);
    XSync(display, False);
    const bool received = editReceives(QStringLiteral("beta"));
    XTestFakeKeyEvent(display, super, False, CurrentTime);
    XCloseDisplay(display);
    EXPECT_TRUE(received);
}

// The second launch by the same user ends with status 0 and starts no second icon; the first
// keeps running.
TEST_F(DesktopEndToEndTest, ASecondLaunchEndsAndLeavesTheFirstRunning) {
    environment->desktop.startTray(kTrayHeight);
    startProgram();
    ASSERT_TRUE(waitForIcon()) << log();
    ASSERT_TRUE(programRuns());

    QProcess second;
    auto secondEnvironment = homeEnvironment();
    secondEnvironment.remove("DBUS_SESSION_BUS_ADDRESS");
    secondEnvironment.insert("ASAN_OPTIONS", secondEnvironment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    second.setProcessEnvironment(secondEnvironment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start("dbus-run-session", {"--", programPath()});
    ASSERT_TRUE(pumpUntil([&] { return second.state() == QProcess::NotRunning; }, 15s)) << "the second launch runs on";
    const std::string secondLog = second.readAll().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << secondLog;
    EXPECT_NE(secondLog.find("Tessaly 已在运行"), std::string::npos) << secondLog;
    pumpFor(2s);  // time for a second icon to show, were there one
    EXPECT_EQ(program_.state(), QProcess::Running) << log();

    // One icon in the tray: the tray has not grown left of the first one's place (a second icon
    // would bring its light board there; the desktop is black).
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    screenshot("tray-after-second-launch");
    int light = 0;
    for (int y = 4; y < kTrayHeight - 4; ++y) {
        for (int x = kScreenWidth - 3 * kTrayHeight; x < kScreenWidth - kTrayHeight - 2; ++x) {
            if (screen.pixelColor(x, y).lightness() > 200) ++light;
        }
    }
    EXPECT_LT(light, 5) << "a second icon is in the tray";
    EXPECT_NE(log().find("a second launch was turned away"), std::string::npos) << "the first program took the knock";
}

// Escape closes the search panel without a choice: the line edit the user worked in has the
// keys again, as after a paste.
TEST_F(DesktopEndToEndTest, TheSearchPanelClosedByEscapeGivesTheFocusBack) {
    environment->desktop.startTray(kTrayHeight);
    startProgram();
    ASSERT_TRUE(programRuns()) << "the hot keys were never taken";
    edit().setGeometry(100, 200, 400, 40);
    edit().show();
    ASSERT_TRUE(takesFocus(edit()));
    const unsigned long editFocus = focusedWindow();
    const bool opened = openPanel().has_value();
    screenshot("search-panel-before-escape");
    ASSERT_TRUE(opened) << "the search panel did not open with the focus\n" << log();
    pressKeys({}, XK_Escape);
    ASSERT_TRUE(panelCloses());
    EXPECT_TRUE(pumpUntil([&] { return focusedWindow() == editFocus; }, 3s))
        << "the focus is on " << focusedWindow() << ", not the line edit's window " << editFocus;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// SIGTERM to the program itself (it runs as a child of dbus-run-session): it quits as on log-out.
void terminateProgramUnder(qint64 session) {
    const QString children = readFile(QStringLiteral("/proc/%1/task/%1/children").arg(session));
    for (const QString& child : children.split(' ', Qt::SkipEmptyParts)) {
        if (readFile("/proc/" + child + "/comm").trimmed() == "tessaly") ::kill(child.toInt(), SIGTERM);
    }
}

// The clip store opens while the icon already shows; a damaged one still has its backup put back
// and ends the program with status 1.
TEST_F(DesktopEndToEndTest, ADamagedStoreIsRestoredFromItsBackupAndTheProgramEnds) {
    environment->desktop.startTray(kTrayHeight);
    const QString data = home_.path() + "/Library/Tessaly";
    for (int launch = 0; launch < 2; ++launch) {  // the second launch backs up a whole database
        startProgram();
        ASSERT_TRUE(waitForIcon()) << log();
        ASSERT_TRUE(pumpUntil([&] { return QFile::exists(data + "/backups/clipboard.db"); }, 10s));
        ASSERT_TRUE(programRuns());
        terminateProgramUnder(program_.processId());
        ASSERT_TRUE(pumpUntil([&] { return program_.state() == QProcess::NotRunning; }, 10s));
        ASSERT_EQ(program_.exitCode(), 0) << log();
    }
    const QByteArray backup = readFile(data + "/backups/clipboard.db");
    ASSERT_GT(backup.size(), 4096);
    {
        QFile database(data + "/clipboard.db");
        ASSERT_TRUE(database.open(QIODevice::WriteOnly | QIODevice::Truncate));
        database.write(QByteArray(8192, 'x'));
    }

    startProgram();
    ASSERT_TRUE(pumpUntil([&] { return program_.state() == QProcess::NotRunning; }, 20s)) << "it did not end";
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 1) << log();
    EXPECT_EQ(readFile(data + "/clipboard.db"), backup);
}

TEST_F(DesktopEndToEndTest, ATrayHostStartedLaterStillGetsTheIcon) {
    environment->desktop.stopTray();
    pumpFor(500ms);
    startProgram();
    ASSERT_TRUE(programRuns());  // up without a tray
    environment->desktop.startTray(kTrayHeight, true);
    EXPECT_TRUE(waitForIcon()) << "the icon never came to the late tray\n" << log();
    screenshot("tray-icon-late-host");
}

}  // namespace
}  // namespace tessaly::test
