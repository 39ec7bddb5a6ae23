#pragma once

#include "platform/desktop/UserNotifier.h"

#include <QDBusConnection>

#include <functional>
#include <memory>

namespace tessaly::platform {

// Shows a notice another way when no notification server answers: the program passes the tray
// icon's QSystemTrayIcon::showMessage here (looked up when needed, the icon may come later).
using NotificationBalloon = std::function<void(const UserNotification&)>;

// freedesktop.org Notifications (org.freedesktop.Notifications Notify) on the given bus: the
// image goes as "image-data", the text is escaped for servers that read body markup. When the
// server does not answer (none runs, an error, no answer within a few seconds) the balloon
// shows the notice instead. Make it on the GUI thread.
std::unique_ptr<UserNotifier> makeDBusUserNotifier(QDBusConnection bus, NotificationBalloon balloon);

}  // namespace tessaly::platform
