#pragma once

#include "core/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::service {

// The signature fields of one request: the time in Unix milliseconds and the signature over the
// payload and that time. Nothing while no request-signing key is provisioned.
struct RequestStamp {
    std::int64_t timestamp = 0;
    std::string signature;
};
std::optional<RequestStamp> stampRequest(const std::optional<Bytes>& payload);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// JSON requests: s, ts, sv, st, version.
HeaderList jsonRequestHeaders(const RequestStamp& stamp, bool signedBody);
// Remote calls and the clip endpoint's GET: st, sv, ts, s, version.
HeaderList callHeaders(const RequestStamp& stamp, bool signedBody);

// The path of an address for the log (scheme, host and query left out).
std::string pathForLog(const std::string& url);

}  // namespace tessaly::service
