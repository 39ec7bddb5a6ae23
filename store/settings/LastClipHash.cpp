/*
 * Converts the record to JSON text and back, reporting failure as nullopt instead of throwing.
 */
#include "store/settings/LastClipHash.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace tessaly {
namespace {

using nlohmann::json;

// The parser keeps non-negative integers as unsigned, so 9223372036854775808 must be refused here:
// converting it would give a negative number.
std::optional<std::int64_t> integral64(const json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // A whole number written with a fraction part ("5.0") is still integral.
        const double number = value.get<double>();
        // The bounds are uneven because -2^63 fits in 64 bits signed and 2^63 does not. 5.5 fails
        // the truncation test.
        if (std::trunc(number) != number || number < -0x1p63 || number >= 0x1p63) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> LastClipHash::encode() const {
    json object = {{"timestamp", timestamp_}};
    if (hashedValue_) object["hashedValue"] = *hashedValue_;
    try {
        // Invalid UTF-8 is noticed only while dumping, so the try block belongs here and not
        // around the assignment.
        return object.dump();
    } catch (const json::type_error&) {  // not UTF-8
        return std::nullopt;
    }
}

std::optional<LastClipHash> LastClipHash::decode(const Bytes& bytes) {
    // With exceptions off, malformed input yields a discarded value, which the object check then
    // rejects.
    const json object = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const auto timestamp = object.find("timestamp");
    if (timestamp == object.end()) return std::nullopt;
    const auto ts = integral64(*timestamp);
    if (!ts) return std::nullopt;
    std::optional<std::string> hash;
    if (const auto member = object.find("hashedValue"); member != object.end() && !member->is_null()) {
        if (!member->is_string()) return std::nullopt;
        hash = member->get<std::string>();
    }
    return LastClipHash(std::move(hash), *ts);
}

}  // namespace tessaly
