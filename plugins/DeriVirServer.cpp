#include "plugins/DeriVirServer.h"

#include "plugins/share/HttpBody.h"
#include "plugins/share/HttpHead.h"
#include "plugins/share/LoopbackPeer.h"
#include "plugins/share/SharedPath.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/Utils.h"

#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

namespace tessaly {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// How long an answered connection is read (and its bytes dropped) before it is closed: closing
// with unread bytes would reset the connection and could take the answer with it.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr int kReadsPerWakeUp = 16;
constexpr auto kAcceptPause = std::chrono::milliseconds(200);

static_assert(DeriVirServer::Limits{}.maxBodyBytes == static_cast<std::uint64_t>(ConfigureManager::kMaxFileSize));

std::string answerText(int status) {
    const char* reason = "Error";
    switch (status) {
    case 200: reason = "OK"; break;
    case 400: reason = "Bad Request"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 408: reason = "Request Timeout"; break;
    case 413: reason = "Payload Too Large"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    default: break;
    }
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The match is exact: for port 47517, "localhost:47517" passes with 10 + 5 characters, while
// "localhost" without a port and "localhost:475170" fail on length.
bool isOwnHost(const std::string& host, int port) {
    const std::string portText = std::to_string(port);
    for (std::string_view name : {std::string_view("127.0.0.1:"), std::string_view("localhost:")})
        if (host.size() == name.size() + portText.size() && host.compare(0, name.size(), name) == 0 &&
            host.compare(name.size(), std::string::npos, portText) == 0)
            return true;
    return false;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<std::uint64_t> declaredLength(const std::string& text) {
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::stoull(text);
}

enum class Phase { Head, Body, Answering, Draining, Closed };
enum class ShareKind { Image, Path };

struct Connection {
    int fd = -1;
    sockaddr_in peer{};
    sockaddr_in local{};
    Clock::time_point deadline;
    Phase phase = Phase::Head;
    share::HeadReader head;
    std::optional<share::HttpBody> body;
    ShareKind kind = ShareKind::Image;
    share::SharedPath path;
    std::string out;
    std::size_t sent = 0;
};

}  // namespace

class DeriVirServer::Loop {
public:
    Loop(int port, const Checks& checks, const Limits& limits) : port_(port), checks_(checks), limits_(limits) {}

    ~Loop() {
        for (auto& connection : connections_) ::close(connection.fd);
        if (listener_ >= 0) ::close(listener_);
        if (wake_ >= 0) ::close(wake_);
    }

    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    bool bind() {
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (wake_ < 0 || listener_ < 0) return false;
        // SO_REUSEADDR for quick restarts; never SO_REUSEPORT, which would let a second process
        // share the port and take requests meant for us.
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        return ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(listener_, SOMAXCONN) == 0;
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }

    void serve() {
        std::vector<pollfd> polled;
        for (;;) {
            polled.clear();
            polled.push_back({wake_, POLLIN, 0});
            // Out of descriptors with none of ours to give back: the listener waits a moment
            // rather than waking the loop again at once.
            const bool accepting = Clock::now() >= acceptPausedUntil_;
            polled.push_back({listener_, static_cast<short>(accepting ? POLLIN : 0), 0});
            for (const Connection& connection : connections_) {
                short events = connection.phase == Phase::Answering ? 0 : POLLIN;
                if (connection.sent < connection.out.size()) events |= POLLOUT;
                polled.push_back({connection.fd, events, 0});
            }
            if (::poll(polled.data(), polled.size(), timeoutMs()) < 0 && errno != EINTR) {
                spdlog::error("Share endpoint: poll failed ({}); the endpoint stops", errno);
                return;
            }
            if (polled[0].revents) return;
            for (std::size_t i = 0; i < connections_.size(); ++i) serviced(connections_[i], polled[i + 2].revents);
            expire();
            std::erase_if(connections_, [](const Connection& connection) { return connection.phase == Phase::Closed; });
            if (polled[1].revents & POLLIN) acceptAll();
        }
    }

private:
    int timeoutMs() const {
        auto nearest = Clock::time_point::max();
        if (Clock::now() < acceptPausedUntil_) nearest = acceptPausedUntil_;
        for (const Connection& connection : connections_) nearest = std::min(nearest, connection.deadline);
        if (nearest == Clock::time_point::max()) return -1;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now()).count();
        return static_cast<int>(std::clamp<std::int64_t>(wait, 0, 60'000));
    }

    void acceptAll() {
        for (;;) {
            Connection connection;
            socklen_t length = sizeof connection.peer;
            connection.fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&connection.peer), &length,
                                      SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (connection.fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE) {
                    if (!connections_.empty()) {
                        close(connections_.front());
                        connections_.erase(connections_.begin());
                        continue;
                    }
                    spdlog::warn("Share endpoint: out of file descriptors; new connections wait");
                    acceptPausedUntil_ = Clock::now() + kAcceptPause;
                }
                return;  // EAGAIN: all taken
            }
            length = sizeof connection.local;
            ::getsockname(connection.fd, reinterpret_cast<sockaddr*>(&connection.local), &length);
            // The oldest connection makes way: it had the longest time to say what it wants.
            if (connections_.size() >= limits_.maxConnections) {
                close(connections_.front());
                connections_.erase(connections_.begin());
            }
            connection.deadline = Clock::now() + limits_.requestDeadline;
            connection.head = share::HeadReader({limits_.maxHeadBytes, limits_.maxHeaderFields});
            connections_.push_back(std::move(connection));
        }
    }

    void serviced(Connection& connection, short events) {
        if (events & (POLLERR | POLLNVAL)) return close(connection);
        if (events & POLLOUT) writeTo(connection);
        if (connection.phase == Phase::Answering) {
            if (events & POLLHUP) close(connection);
            return;
        }
        if (events & (POLLIN | POLLHUP)) readFrom(connection);
    }

    void expire() {
        const auto now = Clock::now();
        for (Connection& connection : connections_) {
            if (connection.phase == Phase::Closed || connection.deadline > now) continue;
            if (connection.phase == Phase::Head || connection.phase == Phase::Body) {
                answer(connection, 408);
            } else {
                close(connection);
            }
        }
    }

    void readFrom(Connection& connection) {
        for (int i = 0; i < kReadsPerWakeUp && connection.phase != Phase::Closed; ++i) {
            const ssize_t got = ::recv(connection.fd, buffer_.data(), buffer_.size(), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (got <= 0) return close(connection);  // an error, or the client is gone
            if (connection.phase == Phase::Head || connection.phase == Phase::Body)
                received(connection, std::string_view(buffer_.data(), static_cast<std::size_t>(got)));
            if (connection.phase == Phase::Answering) return;
        }
    }

    void received(Connection& connection, std::string_view data) {
        if (connection.phase == Phase::Body) return bodyReceived(connection, data);
        const auto parsed = connection.head.append(data);
        switch (parsed.status) {
        case share::HeadStatus::Incomplete: return;
        case share::HeadStatus::TooLarge: return answer(connection, 431);
        case share::HeadStatus::Malformed: return answer(connection, 400);
        case share::HeadStatus::Complete: break;
        }
        const std::string rest = connection.head.rest();
        connection.head = share::HeadReader();  // its memory back
        start(connection, parsed.head);
        if (connection.phase == Phase::Body && !rest.empty()) bodyReceived(connection, rest);
    }

    // Everything that can refuse a request is decided here, before any of its body is read.
    void start(Connection& connection, const share::HttpHead& head) {
        if (head.count("host") > 1 || head.count("content-length") > 1 || head.count("transfer-encoding") > 1)
            return answer(connection, 400);
        const auto encoding = head.value("transfer-encoding");
        const auto lengthField = head.value("content-length");
        if (encoding && (lowered(*encoding) != "chunked" || lengthField)) return answer(connection, 400);
        const auto length = lengthField ? declaredLength(*lengthField) : std::optional<std::uint64_t>(0);
        if (!length) return answer(connection, 400);

        if (head.value("origin") || !isOwnHost(head.value("host").value_or(""), port_)) return answer(connection, 403);
        if (share::ownerOfLoopbackPeer(connection.peer, connection.local) != ::geteuid())
            return answer(connection, 403);
        if (head.method != "POST" || head.path() != "/share") return answer(connection, 404);

        if (!checks_.isLogined || !checks_.isLogined()) return answer(connection, 403);
        const auto type = share::queryValue(head.query(), "type");
        if (type == "image") {
            connection.kind = ShareKind::Image;
        } else if (type == "path") {
            connection.kind = ShareKind::Path;
        } else {
            return answer(connection, 403);
        }
        if (*length > limits_.maxBodyBytes) return answer(connection, 413);
        // A request without a length or a chunked body has none (it is not read until the client
        // closes).
        connection.body = encoding ? share::HttpBody::chunked(limits_.maxBodyBytes)
                                   : share::HttpBody::ofLength(*length, limits_.maxBodyBytes);
        if (!encoding && *length == 0) return bodyDone(connection);
        connection.phase = Phase::Body;
        if (head.version == "HTTP/1.1" && lowered(head.value("expect").value_or("")) == "100-continue") {
            connection.out.append(kContinue);
            writeTo(connection);
        }
    }

    void bodyReceived(Connection& connection, std::string_view data) {
        const auto status = connection.body->feed(data, [&connection](std::string_view part) {
            if (connection.kind == ShareKind::Path) connection.path.append(part);
        });
        switch (status) {
        case share::HttpBody::Status::NeedMore: return;
        case share::HttpBody::Status::Done: return bodyDone(connection);
        case share::HttpBody::Status::TooLarge: return answer(connection, 413);
        case share::HttpBody::Status::Malformed: return answer(connection, 400);
        }
    }

    void bodyDone(Connection& connection) {
        if (connection.kind == ShareKind::Path) {
            if (!connection.path.isValid()) return answer(connection, 403);
            // A body too long to name a file names none: there is nothing to look at.
            if (const auto path = connection.path.path(); path && checks_.sniffFile) checks_.sniffFile(*path);
        }
        answer(connection, 200);
    }

    void answer(Connection& connection, int status) {
        connection.phase = Phase::Answering;
        connection.head = share::HeadReader();
        connection.body.reset();
        connection.out.append(answerText(status));
        connection.deadline = Clock::now() + kLinger;
        writeTo(connection);
    }

    void writeTo(Connection& connection) {
        while (connection.sent < connection.out.size()) {
            const ssize_t written = ::send(connection.fd, connection.out.data() + connection.sent,
                                           connection.out.size() - connection.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (written < 0) return close(connection);
            connection.sent += static_cast<std::size_t>(written);
        }
        connection.out.clear();
        connection.sent = 0;
        if (connection.phase == Phase::Answering) {
            ::shutdown(connection.fd, SHUT_WR);
            connection.phase = Phase::Draining;
        }
    }

    static void close(Connection& connection) {
        if (connection.phase == Phase::Closed) return;
        ::close(connection.fd);
        connection.phase = Phase::Closed;
    }

    int port_;
    const Checks& checks_;
    const Limits& limits_;
    int listener_ = -1;
    int wake_ = -1;
    Clock::time_point acceptPausedUntil_;
    std::vector<Connection> connections_;
    std::array<char, 64 * 1024> buffer_{};
};

DeriVirServer::DeriVirServer(int port, Checks checks, Limits limits)
    : port_(port), checks_(std::move(checks)), limits_(limits) {}

DeriVirServer::~DeriVirServer() { stop(); }

DeriVirServer::Checks DeriVirServer::defaultChecks() {
    return Checks{[] { return ConfigureManager::sharedInstance().isLogined(); },
                  [](const std::string& path) { (void)Utils::typeFromFile(path); }};
}

DeriVirServer& DeriVirServer::sharedInstance() {
    static DeriVirServer server;
    return server;
}

bool DeriVirServer::run() {
    if (thread_.joinable()) return true;
    auto loop = std::make_unique<Loop>(port_, checks_, limits_);
    if (!loop->bind()) {
        spdlog::warn("Share endpoint: port {} on loopback cannot be bound; the endpoint is off", port_);
        return false;
    }
    loop_ = std::move(loop);
    thread_ = std::thread([this] { loop_->serve(); });
    return true;
}

void DeriVirServer::stop() {
    if (!thread_.joinable()) return;
    loop_->wake();
    thread_.join();
    loop_.reset();
}

}  // namespace tessaly
