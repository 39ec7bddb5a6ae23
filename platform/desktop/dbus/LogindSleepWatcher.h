#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

namespace tessaly::platform {

// Listens for logind's PrepareForSleep(bool start): true just before the system sleeps, false
// after it woke. Runs the callback on the thread the watcher lives on.
class LogindSleepWatcher : public QObject {
    Q_OBJECT

public:
    LogindSleepWatcher(QDBusConnection bus, std::function<void(bool start)> callback);
    bool isListening() const { return listening_; }

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    std::function<void(bool)> callback_;
    bool listening_ = false;
};

}  // namespace tessaly::platform
