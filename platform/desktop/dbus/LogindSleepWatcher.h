#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>

namespace tessaly::platform {

// Listens for logind's PrepareForSleep(bool start): true just before the system sleeps, false
// after it woke. Runs the callback on the thread the watcher lives on.
//
// While it listens it holds a logind "delay" inhibitor for sleep, so that the system waits (up to
// logind's InhibitDelayMaxSec) for the sleep callback: the inhibitor is released once the
// callback ran, and taken again on wake before the wake callback runs.
class LogindSleepWatcher : public QObject {
    Q_OBJECT

public:
    LogindSleepWatcher(QDBusConnection bus, std::function<void(bool start)> callback);
    bool isListening() const { return listening_; }
    bool holdsInhibitor() const { return inhibitor_.isValid(); }

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    void takeInhibitor();

    QDBusConnection bus_;
    std::function<void(bool)> callback_;
    bool listening_ = false;
    QDBusUnixFileDescriptor inhibitor_;
};

}  // namespace tessaly::platform
