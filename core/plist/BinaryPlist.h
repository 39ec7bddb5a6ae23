#pragma once

#include <optional>

#include "core/Bytes.h"
#include "core/plist/PlistValue.h"

namespace tessaly {

// Binary property lists ("bplist00"). Neither function throws.

// The encoded bytes, or nullopt when the value cannot be written faithfully:
// a string or dictionary key that is not valid UTF-8 or holds a NUL character,
// or nesting deeper than kMaxPlistDepth.
std::optional<Bytes> encodeBinaryPlist(const PlistValue& value);

// The decoded value, or nullopt when the bytes are not a well-formed binary
// property list of the kinds PlistValue holds (dates, sets, integers wider
// than 64 bits and strings that are not valid UTF-8 or hold U+0000 are refused), nest deeper than kMaxPlistDepth,
// reference themselves, or expand to more than kMaxPlistObjects values or kMaxPlistBytes bytes of strings and data.
std::optional<PlistValue> decodeBinaryPlist(const Bytes& bytes);

inline constexpr int kMaxPlistDepth = 512;
inline constexpr std::uint64_t kMaxPlistObjects = 1u << 20;
inline constexpr std::uint64_t kMaxPlistBytes = std::uint64_t{64} << 20;

}  // namespace tessaly
