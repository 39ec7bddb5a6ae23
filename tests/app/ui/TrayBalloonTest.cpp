/*
 * Shows that a notice still reaches the user when the bus has no notification server: the D-Bus
 * notifier then falls back to the balloon of a tray icon. The test starts the real tray program
 * trayer, waits until its icon is embedded, sends a notice over a private bus and reads the texts
 * from Qt's balloon widget.
 */
#include "app/ui/TrayBalloon.h"
#include "tests/support/PrivateDBus.h"
#include "tests/support/WidgetTests.h"
#include "tests/support/X11TestSession.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using platform::testing::pumpFor;
using platform::testing::pumpUntil;

void ensureApplication() { platform::testing::ensureWidgetApplication("tray-balloon-test"); }

// The icon's own window, once the tray has embedded and shown it.
bool trayIconShown() {
    // Qt keeps the classes of the icon and the balloon private, so they are found by class name
    // among the top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QSystemTrayIconSys") && w->windowHandle() && w->windowHandle()->isExposed()) return true;
    return false;
}

QWidget* visibleBalloon() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QBalloonTip") && w->isVisible()) return w;
    return nullptr;
}

// No notification server on the bus: the notice shows in the balloon of an icon in a real tray.
TEST(TrayBalloonTest, WithoutANotificationServerTheTrayIconsBalloonShowsTheNotice) {
    if (!platform::testing::hasDisplay()) GTEST_SKIP() << "no X display";
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) GTEST_SKIP() << "trayer is not installed";
    platform::testing::X11SessionLock lock;
    ensureApplication();
    QProcess trayer;
    trayer.start(QStringLiteral("trayer"),
                 {"--edge", "top", "--align", "right", "--widthtype", "request", "--heighttype", "pixel", "--height",
                  "24", "--transparent", "false", "--tint", "0xdddddd"});
    ASSERT_TRUE(trayer.waitForStarted(5000));
    // A started process is not yet a tray: the icon has to wait until trayer has announced itself
    // to the display.
    ASSERT_TRUE(pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));

    QPixmap pixmap(22, 22);
    pixmap.fill(QColor(50, 168, 100));
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    ASSERT_TRUE(pumpUntil(trayIconShown, 10s));

    // On a private bus, the notification server of a running desktop cannot take the notice before
    // the balloon does.
    platform::testing::PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning());
    // The fallback asks for the icon through a callback that returns the address of a local. tray
    // is declared earlier than the notifier and therefore outlives it.
    auto notifier =
        platform::makeDBusUserNotifier(bus.connect(QStringLiteral("client")), trayBalloon([&] { return &tray; }));
    notifier->notify({"已设置剪贴板", "文件内容", {}});
    ASSERT_TRUE(pumpUntil([] { return visibleBalloon() != nullptr; }));
    pumpFor(300ms);  // the balloon is painted for the screenshot; nothing marks that

    QStringList texts;
    for (const QLabel* label : visibleBalloon()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("已设置剪贴板"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("文件内容"))) << texts.join('|').toStdString();

    platform::testing::saveScreen("tray-balloon", {}, visibleBalloon()->frameGeometry().adjusted(-40, -40, 40, 40));

    tray.hide();
    trayer.terminate();
    trayer.waitForFinished(3000);
}

}  // namespace
}  // namespace tessaly
