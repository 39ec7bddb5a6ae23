#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tessaly {

// What one client may ask of the share endpoint.
struct ShareEndpointLimits {
    std::chrono::milliseconds requestDeadline{5000};  // from the connection to the whole request
    std::size_t maxConnections = 128;
    std::uint64_t maxBodyBytes = 15728640;
    std::size_t maxHeadBytes = 16 * 1024;
    std::size_t maxHeaderFields = 64;
};

// The loopback share endpoint: POST /share?type=image|path from programs of the same user,
// answered with a status only (200 accepted, 403 refused). Bound to 127.0.0.1. Before any body is
// read, a request is refused when it carries an Origin header (a web page), names another Host
// (DNS rebinding), comes from a socket another user owns, or declares a body over 15 MiB (413);
// chunked bodies meet the same cap as they arrive. Two Host headers are a bad request (400).
//
// One thread serves every connection with poll(): each request must arrive whole within its
// deadline, and when the connection limit is reached the oldest connection makes way for the
// newest, so idle or trickling clients never keep a good request waiting.
class DeriVirServer {
public:
    static constexpr int kDefaultPort = 47517;

    struct Checks {
        std::function<bool()> isLogined;
        std::function<void(const std::string& path)> sniffFile;  // the shared file's image format
    };

    using Limits = ShareEndpointLimits;

    explicit DeriVirServer(int port = kDefaultPort, Checks checks = defaultChecks(), Limits limits = {});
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
    class Loop;

    int port_;
    Checks checks_;
    Limits limits_;
    std::unique_ptr<Loop> loop_;
    std::thread thread_;
};

}  // namespace tessaly
