#include "plugins/share/LoopbackPeer.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace tessaly::share {
namespace {

// As the table prints an address: the 32-bit value in memory order, then the port.
std::string tableAddress(const sockaddr_in& address) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(address.sin_addr.s_addr),
                  static_cast<unsigned>(ntohs(address.sin_port)));
    return text;
}

}  // namespace

std::optional<uid_t> ownerOfLoopbackPeer(const sockaddr_in& peer, const sockaddr_in& local, const std::string& table) {
    const std::string wantedLocal = tableAddress(peer);
    const std::string wantedRemote = tableAddress(local);
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // the column names
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (!(fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >> retransmits >> uid))
            continue;
        if (localAddress == wantedLocal && remoteAddress == wantedRemote) return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

}  // namespace tessaly::share
