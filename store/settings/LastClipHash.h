#pragma once

#include "core/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly {

// Hash and time of the last clip the pasteboard monitor captured. Stored form: the JSON object
// {"hashedValue": hash (only when there is one), "timestamp": signed 64-bit integer}.
class LastClipHash {
public:
    LastClipHash() = default;  // the empty record: no hash, timestamp 0
    LastClipHash(std::optional<std::string> hashedValue, std::int64_t timestamp)
        : hashedValue_(std::move(hashedValue)), timestamp_(timestamp) {}

    const std::optional<std::string>& hashedValue() const { return hashedValue_; }
    void setHashedValue(std::optional<std::string> value) { hashedValue_ = std::move(value); }
    std::int64_t timestamp() const { return timestamp_; }
    void setTimestamp(std::int64_t value) { timestamp_ = value; }

    bool isEmpty() const { return !hashedValue_.has_value(); }
    std::optional<std::string> getHashValue() const { return hashedValue_; }

    // Compact JSON text; nullopt when the hash is not valid UTF-8.
    std::optional<std::string> encode() const;
    // nullopt unless the bytes are a JSON object with an integral "timestamp" that fits 64 bits
    // signed and a "hashedValue" that is absent, null or a string.
    static std::optional<LastClipHash> decode(const Bytes& json);

private:
    std::optional<std::string> hashedValue_;
    std::int64_t timestamp_ = 0;
};

}  // namespace tessaly
