#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace tessaly {

// The loopback share endpoint: POST /share?type=image|path from programs of the same user,
// answered with a status only (200 accepted, 403 refused). Bound to 127.0.0.1; a request that
// carries an Origin header (a web page) or names another Host (DNS rebinding) is refused, and a
// body over 15 MiB gets 413.
class DeriVirServer {
public:
    static constexpr int kDefaultPort = 47517;

    struct Checks {
        std::function<bool()> isLogined;
        std::function<void(const std::string& path)> sniffFile;  // the shared file's image format
    };

    explicit DeriVirServer(int port = kDefaultPort, Checks checks = defaultChecks());
    ~DeriVirServer();  // stops the server and joins its thread
    DeriVirServer(const DeriVirServer&) = delete;
    DeriVirServer& operator=(const DeriVirServer&) = delete;

    static DeriVirServer& sharedInstance();
    static Checks defaultChecks();  // ConfigureManager's login state, Utils::typeFromFile

    // Binds the loopback port and serves on a thread of its own; false (and the endpoint stays
    // absent) when the port cannot be bound. A second call does nothing.
    bool run();
    void stop();
    int port() const { return port_; }

private:
    int port_;
    Checks checks_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};

}  // namespace tessaly
