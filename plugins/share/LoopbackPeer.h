#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace tessaly::share {

// The user owning the other end of a TCP connection on this machine: the socket at `peer` whose
// remote end is `local` (our side), as the kernel lists it in the TCP table (by default
// /proc/net/tcp). nullopt when it is not listed.
std::optional<uid_t> ownerOfLoopbackPeer(const sockaddr_in& peer, const sockaddr_in& local,
                                         const std::string& table = "/proc/net/tcp");

}  // namespace tessaly::share
