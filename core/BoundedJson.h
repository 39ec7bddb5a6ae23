#pragma once

#include "core/Bytes.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace tessaly {

// Objects and arrays nested deeper than this are refused in JSON from outside: copying, printing
// or comparing such a value recurses once per level and would run off the stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// True when the objects and arrays of `text` nest deeper than `maxDepth` (`{}` is depth 1).
// Brackets inside strings do not count. Looks at the text only up to the first level too deep.
bool jsonNestsDeeperThan(std::string_view text, std::size_t maxDepth);

// The one parse of JSON that comes from outside (service answers, push messages, cached store
// lists, service.json): malformed text, or text nested deeper than `maxDepth`, gives a discarded
// value (`is_discarded()`), never an exception.
nlohmann::json parseBoundedJson(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);
nlohmann::json parseBoundedJson(const Bytes& bytes, std::size_t maxDepth = kMaxJsonDepth);

}  // namespace tessaly
