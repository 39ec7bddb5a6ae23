#pragma once

#include "core/Bytes.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// MD5 as hash text: 32 lower-case hexadecimal digits.

// The string's bytes up to its first NUL character.
std::string md5String(std::string_view text);
std::string md5Data(const Bytes& bytes);
std::string md5Data(const void* data, std::size_t size);
// Streams the file in 1024-byte blocks; nullopt when it cannot be opened or read, or when it holds
// more than maxBytes bytes (at most maxBytes + 1 are read).
std::optional<std::string> md5File(const std::string& path,
                                   std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

// Streams an open file from its start in blocks (reads at offsets, so the descriptor's own position
// does not matter); nullopt when a read fails or the file holds more than maxBytes bytes.
std::optional<std::string> md5Descriptor(int fd, std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

// True for exactly 32 lower-case hexadecimal digits: the only form of clip hash that may name a
// file, enter a query or a URL, or be queued.
bool isClipHash(std::string_view hash);

}  // namespace tessaly
