/*
 * Builds a callable that shows a notification as the tray icon's message, returning without effect
 * when there is no visible icon.
 */
#include "app/ui/TrayBalloon.h"

#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace tessaly {

namespace {
constexpr int kShownMs = 10000;
}

platform::NotificationBalloon trayBalloon(std::function<QSystemTrayIcon*()> icon) {
    return [icon = std::move(icon)](const platform::UserNotification& notification) {
        // Both an empty lookup function and a null result lead to the early return.
        QSystemTrayIcon* tray = icon ? icon() : nullptr;
        if (!tray || !tray->isVisible()) return;
        const QString title = QString::fromStdString(notification.title);
        const QString text = QString::fromStdString(notification.text);
        // Without a picture the standard information icon is used.
        if (notification.image.isNull()) {
            tray->showMessage(title, text, QSystemTrayIcon::Information, kShownMs);
        } else {
            tray->showMessage(title, text, QIcon(QPixmap::fromImage(notification.image)), kShownMs);
        }
    };
}

}  // namespace tessaly
