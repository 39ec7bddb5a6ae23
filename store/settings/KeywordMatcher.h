#pragma once

#include <cstddef>
#include <string_view>

namespace tessaly {

// Texts longer than this many UTF-16 code units are never tested against the keyword pattern.
inline constexpr std::size_t kMaxKeywordTestLength = 4096;

// True when `text` (UTF-8) is at most kMaxKeywordTestLength UTF-16 units long and the
// case-insensitive ICU regular expression `pattern` finds a match anywhere in it. An empty
// pattern, or one that does not compile, matches nothing. Each pattern text is compiled once and
// kept until another pattern text is asked for. Safe from any thread.
bool matchesKeywordPattern(std::string_view pattern, std::string_view text);

}  // namespace tessaly
