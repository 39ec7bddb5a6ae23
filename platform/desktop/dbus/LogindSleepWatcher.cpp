/*
 * Couples an action of the program to system sleep through logind's signal and a delay lock. The
 * constructor subscribes first and asks for the lock only if that worked; from then on
 * prepareForSleep() drives the cycle of callback, release and renewed request. The lock is an open
 * file descriptor in inhibitor_, so holding or closing that descriptor is all the state there is.
 */
#include "platform/desktop/dbus/LogindSleepWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QString>

#include <spdlog/spdlog.h>

namespace tessaly::platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
}  // namespace

LogindSleepWatcher::LogindSleepWatcher(QDBusConnection bus, std::function<void(bool start)> callback)
    : bus_(std::move(bus)), callback_(std::move(callback)) {
    // The slot is bound by its name and signature at run time, so renaming prepareForSleep or
    // changing its parameter still compiles but ends the listening.
    listening_ = bus_.isConnected() && bus_.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"),
                                                    this, SLOT(prepareForSleep(bool)));
    // Without the signal nothing would release the lock, and every sleep would be held up for
    // logind's full delay.
    if (listening_) takeInhibitor();
}

void LogindSleepWatcher::takeInhibitor() {
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Tessaly") << QStringLiteral("关闭推送通道")
         << QStringLiteral("delay");
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        // The typed reply also counts as an error when the answer holds something other than a
        // file descriptor.
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        finished->deleteLater();
        if (reply.isError()) {
            spdlog::warn("Workspace: logind gave no sleep inhibitor; sleep may come before the push channel closed");
            return;
        }
        inhibitor_ = reply.value();
    });
}

void LogindSleepWatcher::prepareForSleep(bool start) {
    if (start) {
        spdlog::info("Workspace: PrepareForSleep(true)");
        // The callback must finish its work before it returns, because the lock is given up right
        // after.
        callback_(true);
        inhibitor_ = QDBusUnixFileDescriptor();  // closes it: logind may let the system sleep now
    } else {
        spdlog::info("Workspace: PrepareForSleep(false)");
        // This only sends the request; the descriptor is stored once the event loop handles the
        // reply, normally after the wake callback has returned.
        takeInhibitor();
        callback_(false);
    }
}

}  // namespace tessaly::platform
