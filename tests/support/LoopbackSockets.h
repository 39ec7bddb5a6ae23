#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace tessaly::test {

// The address of a loopback port (127.0.0.1).
inline sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// A socket bound to a loopback port the system picked, not yet listening; -1 when none.
struct BoundSocket {
    int fd = -1;
    int port = 0;
};

inline BoundSocket bindLoopback() {
    BoundSocket bound;
    bound.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (bound.fd < 0) return bound;
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    if (::bind(bound.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(bound.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(bound.fd);
        return {};
    }
    bound.port = ntohs(address.sin_port);
    return bound;
}

// A loopback port nobody listened on a moment ago.
inline int freeLoopbackPort() {
    const BoundSocket bound = bindLoopback();
    if (bound.fd >= 0) ::close(bound.fd);
    return bound.port;
}

// True when something accepts connections on the loopback port now.
inline bool acceptsOnLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const sockaddr_in address = loopbackAddress(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

}  // namespace tessaly::test
