/*
 * Produces the signature fields of a request and lays them out as headers, and shortens addresses
 * for the log. A caller first gets a stamp for its payload, then passes that stamp to one of the
 * two header builders, which differ only in field order.
 */
#include "service/RequestSigning.h"

#include "core/DeviceInfo.h"
#include "vault/ZeroManager.h"

namespace tessaly::service {

std::optional<RequestStamp> stampRequest(const std::optional<Bytes>& payload) {
    // Read once, because the time that is signed and the time sent in "ts" must be the same
    // number.
    const std::int64_t timestamp = unixTimeMillisNumber();
    auto signature = ZeroManager::sign(timestamp, payload);
    if (!signature) return std::nullopt;
    return RequestStamp{timestamp, std::move(*signature)};
}

HeaderList jsonRequestHeaders(const RequestStamp& stamp, bool signedBody) {
    return {{"s", stamp.signature},
            {"ts", std::to_string(stamp.timestamp)},
            {"sv", "0"},
            {"st", signedBody ? "1" : "0"},
            {"version", appVersionString()}};
}

HeaderList callHeaders(const RequestStamp& stamp, bool signedBody) {
    return {{"st", signedBody ? "1" : "0"},
            {"sv", "0"},
            {"ts", std::to_string(stamp.timestamp)},
            {"s", stamp.signature},
            {"version", appVersionString()}};
}

std::string pathForLog(const std::string& url) {
    auto start = url.find("://");
    start = start == std::string::npos ? 0 : url.find('/', start + 3);
    if (start == std::string::npos) return "/";
    const auto end = url.find('?', start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace tessaly::service
