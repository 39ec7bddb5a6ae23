#pragma once

#include "core/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly {

// The 32-byte request-signing key shared between the deployment and the service. It is a
// provisioned deployment setting: whoever reads the deployment settings installs it here; tests
// set their own. There is no built-in value.
class RequestSigningKey {
public:
    static constexpr std::size_t kBytes = 32;

    // False, changing nothing, unless the key is exactly 32 bytes. Thread-safe.
    static bool set(const Bytes& key);
    static void clear();
    static std::optional<Bytes> get();
};

// The request signature: 64 lower-case hexadecimal characters of BLAKE2b-256, keyed with `key`,
// over the payload followed by the timestamp as 8 bytes little-endian (no payload counts as
// empty). Nothing when the key is not 32 bytes.
std::optional<std::string> signRequest(const Bytes& key, std::int64_t timestamp, const std::optional<Bytes>& payload);

}  // namespace tessaly
