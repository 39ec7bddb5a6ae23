#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/Bytes.h"

namespace tessaly {

// A reference from one object of a keyed archive to another (an index into its object table).
struct PlistUid {
    std::uint64_t index = 0;
    friend bool operator==(const PlistUid&, const PlistUid&) = default;
};

// One property-list value: boolean, integer, real, string (UTF-8), data, array,
// dictionary (string keys) or UID. Dates are not represented.
class PlistValue {
public:
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue, std::less<>>;

    enum class Kind { Boolean, Integer, Real, String, Data, Array, Dictionary, Uid };

    // An empty dictionary, the usual top of a property list.
    PlistValue() : value_(Dictionary{}) {}
    PlistValue(bool value) : value_(value) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> &&
             (std::signed_integral<T> || sizeof(T) < sizeof(std::int64_t))) PlistValue(T value)
        : value_(static_cast<std::int64_t>(value)) {}
    PlistValue(double value) : value_(value) {}
    PlistValue(std::string value) : value_(std::move(value)) {}
    PlistValue(std::string_view value) : value_(std::string(value)) {}
    PlistValue(const char* value) : value_(std::string(value)) {}
    PlistValue(Bytes value) : value_(std::move(value)) {}
    PlistValue(Array value) : value_(std::move(value)) {}
    PlistValue(Dictionary value) : value_(std::move(value)) {}
    PlistValue(PlistUid value) : value_(value) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }

    // Each accessor answers nullptr when the value is of another kind.
    const bool* boolean() const { return std::get_if<bool>(&value_); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value_); }
    const double* real() const { return std::get_if<double>(&value_); }
    const std::string* string() const { return std::get_if<std::string>(&value_); }
    const Bytes* data() const { return std::get_if<Bytes>(&value_); }
    const Array* array() const { return std::get_if<Array>(&value_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value_); }
    const PlistUid* uid() const { return std::get_if<PlistUid>(&value_); }

    // The member under `key` of a dictionary; nullptr when absent or not a dictionary.
    const PlistValue* find(std::string_view key) const;

    friend bool operator==(const PlistValue&, const PlistValue&) = default;

private:
    // Alternatives in the order of Kind.
    std::variant<bool, std::int64_t, double, std::string, Bytes, Array, Dictionary, PlistUid> value_;
};

}  // namespace tessaly
