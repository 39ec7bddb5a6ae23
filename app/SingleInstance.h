#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLocalServer;

namespace tessaly {

// One running program per user: an exclusive lock on a file in the data folder, held while the
// object lives. The kernel lets it go when the process ends, however it ends.
class InstanceLock {
public:
    // The lock, or none when another process holds it. A file that cannot be opened or locked for
    // any other reason gives a lock all the same (logged): a broken lock file must not keep the
    // program from starting.
    static std::optional<InstanceLock> acquire(const std::string& path);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) = delete;
    InstanceLock(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Lets a second launch tell the running program that it was started again: the running one
// listens on a local socket beside the lock and calls `onKnock` (the GUI thread) for each knock.
class RunningInstanceDoor : public QObject {
public:
    RunningInstanceDoor(std::string socketPath, std::function<void()> onKnock);
    ~RunningInstanceDoor() override;
    // Starts listening (a stale socket of an ended program is removed first).
    bool open();

    // From the second launch: true when the running program took the knock.
    static bool knock(const std::string& socketPath);

private:
    std::string socketPath_;
    std::function<void()> onKnock_;
    QLocalServer* server_ = nullptr;
};

// The lock file and the socket of the current user's data folder.
std::string instanceLockPath();
std::string instanceSocketPath();

}  // namespace tessaly
