#pragma once

#include "core/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// Standard alphabet, "=" padding, no line breaks.
std::string base64Encode(const Bytes& bytes);
std::string base64Encode(const unsigned char* data, std::size_t size);

// Characters outside the alphabet are skipped; decoding stops at the first "=". Leftover bits
// of an incomplete last group are dropped. An empty text, or one that yields no byte, is nothing.
std::optional<Bytes> base64Decode(std::string_view text);

// Strict decoding of the padded standard form: the length is a multiple of 4, only the alphabet
// with at most two "=" at the end, and the bits left over by padding are zero. Anything else is
// nothing; an empty text is an empty value.
std::optional<Bytes> base64DecodeStrict(std::string_view text);

}  // namespace tessaly
