#include "platform/desktop/dbus/LogindSleepWatcher.h"

#include <QString>

namespace tessaly::platform {

LogindSleepWatcher::LogindSleepWatcher(QDBusConnection bus, std::function<void(bool start)> callback)
    : callback_(std::move(callback)) {
    listening_ = bus.isConnected() &&
                 bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                             SLOT(prepareForSleep(bool)));
}

void LogindSleepWatcher::prepareForSleep(bool start) { callback_(start); }

}  // namespace tessaly::platform
