/*
 * Decides whether this process is the first for its data folder and lets a later one reach it. The
 * first holds an flock on a file and listens on a local socket; a later one finds the lock taken
 * and can send a fixed line to that socket. The lock must be held before the socket is opened,
 * because opening removes whatever socket file is there.
 */
#include "app/SingleInstance.h"

#include "store/paths/PathHelper.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tessaly {

namespace {

constexpr char kKnock[] = "started-again\n";

}  // namespace

std::optional<InstanceLock> InstanceLock::acquire(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        spdlog::warn("Start-up: the instance lock cannot be opened ({}); another instance goes unnoticed",
                     std::strerror(errno));
        return InstanceLock(-1);
    }
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; only that error
    // means another instance.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceLock(fd);
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::nullopt;
    spdlog::warn("Start-up: the instance lock cannot be taken ({}); another instance goes unnoticed",
                 std::strerror(error));
    return InstanceLock(-1);
}

// The source is left with -1, so its destructor doesn't close the descriptor and drop the lock.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

RunningInstanceDoor::RunningInstanceDoor(std::string socketPath, std::function<void()> onKnock)
    : socketPath_(std::move(socketPath)), onKnock_(std::move(onKnock)) {}

RunningInstanceDoor::~RunningInstanceDoor() = default;

bool RunningInstanceDoor::open() {
    // Only the lock holder opens the door, so a socket left here belongs to an ended program.
    QLocalServer::removeServer(QString::fromStdString(socketPath_));
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(QString::fromStdString(socketPath_))) {
        spdlog::warn("Start-up: a second launch cannot reach this one ({})", server_->errorString().toStdString());
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A knock may arrive in pieces; until the newline is there the bytes stay buffered
                // for the next readyRead.
                if (!socket->canReadLine()) return;
                // The knock is 14 bytes with its newline, well within the limit of 64; a longer
                // line is cut and doesn't match.
                const bool knocked = socket->readLine(64) == kKnock;
                socket->disconnectFromServer();
                if (knocked && onKnock_) onKnock_();
            });
        }
    });
    return true;
}

bool RunningInstanceDoor::knock(const std::string& socketPath) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    // Each of the three waits blocks for up to 2 s, so an unresponsive instance can hold the
    // caller for about 6 s.
    if (!socket.waitForConnected(2000)) return false;
    socket.write(kKnock);
    const bool written = socket.waitForBytesWritten(2000);
    socket.waitForDisconnected(2000);
    return written;
}

std::string instanceLockPath() { return *PathHelper::getBaseAppLibraryPath("tessaly.lock"); }
std::string instanceSocketPath() { return *PathHelper::getBaseAppLibraryPath("tessaly.socket"); }

}  // namespace tessaly
