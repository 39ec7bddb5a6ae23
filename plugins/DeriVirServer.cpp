/*
 * Serves one POST route on the loopback address. The route starts at status 403 and sets 200 only
 * once its checks pass, so each early return is a refusal. run() binds on the caller's thread,
 * which lets it report a port it cannot get, and then listens on a thread of its own; stop() ends
 * the listening and joins that thread. The check functions run on the server's threads, not on the
 * caller's.
 */
#include "plugins/DeriVirServer.h"

#include "core/Utf8.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/Utils.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <string_view>

#include <sys/socket.h>

namespace tessaly {

namespace {

constexpr std::size_t kMaxBodyBytes = static_cast<std::size_t>(ConfigureManager::kMaxFileSize);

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

}  // namespace

DeriVirServer::DeriVirServer(int port, Checks checks)
    : port_(port), checks_(std::move(checks)), server_(std::make_unique<httplib::Server>()) {
    server_->set_payload_max_length(kMaxBodyBytes);
    // The library's default also sets SO_REUSEPORT, which would let a second process share the
    // port and take requests meant for us: only SO_REUSEADDR (quick restarts) is kept.
    server_->set_socket_options([](int socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_->Post("/share", [this](const httplib::Request& request, httplib::Response& response) {
        response.status = 403;
        if (request.has_header("Origin") || !isOwnHost(request.get_header_value("Host"), port_)) return;
        // A missing login check counts as not logged in, whereas a missing sniffFile below is just
        // skipped.
        if (!checks_.isLogined || !checks_.isLogined()) return;
        if (!request.has_param("type")) return;
        const std::string type = request.get_param_value("type");
        if (type == "image") {
            response.status = 200;
        } else if (type == "path") {
            // The body is a path. A std::string can hold a zero byte, but C file functions stop
            // there and would open a different name.
            if (!isValidUtf8(request.body) || request.body.find('\0') != std::string::npos) return;
            if (checks_.sniffFile) checks_.sniffFile(request.body);
            response.status = 200;
        }
    });
}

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
    // The thread stays joinable until stop() joins it, so this also tells whether run() already
    // succeeded.
    if (thread_.joinable()) return true;
    if (!server_->bind_to_port("127.0.0.1", port_)) {
        spdlog::warn("Share endpoint: port {} on loopback cannot be bound; the endpoint is off", port_);
        return false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that has started listening.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void DeriVirServer::stop() {
    // Nothing was started or it was already stopped; this lets the destructor follow an explicit
    // stop().
    if (!thread_.joinable()) return;
    server_->stop();
    // Needed before destruction: the thread uses server_, and destroying a joinable std::thread
    // ends the process.
    thread_.join();
}

}  // namespace tessaly
