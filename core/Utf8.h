#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaly {

// True for well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// The UTF-8 bytes of one code point (no validation; callers pass real characters).
std::string encodeUtf8(std::uint32_t codePoint);

// The longest head of a UTF-8 text that counts at most `units` UTF-16 code units; a character
// outside the BMP counts two and is never split (the cut moves before it). Malformed bytes count
// one unit each and are kept as they are.
std::string_view utf8HeadOfUtf16Units(std::string_view text, std::size_t units);

}  // namespace tessaly
