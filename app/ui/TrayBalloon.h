#pragma once

#include "platform/desktop/dbus/DBusUserNotifier.h"

#include <functional>

class QSystemTrayIcon;

namespace tessaly {

// The tray icon's balloon as the notifier's stand-by when no notification server answers. The
// icon is looked up at each notice (the status item is made after the notifier); while there is
// none, or it is hidden, the notice is only logged by the notifier.
platform::NotificationBalloon trayBalloon(std::function<QSystemTrayIcon*()> icon);

}  // namespace tessaly
