#pragma once

#include "core/Bytes.h"

#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>

namespace tessaly::platform {

enum class ExistingFile { Replace, Keep };

// Writes the content to a temporary file beside `file`, flushes it to disk and moves it into
// place, so readers see the old content or the new one, never a part. With ExistingFile::Keep a
// file already there stays untouched and the call answers false. Throws std::system_error when
// the file cannot be written.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t permissions,
                         ExistingFile existing = ExistingFile::Replace);

// std::nullopt when the file does not exist; throws std::system_error when it exists but cannot be
// read, or holds more than maxBytes bytes (then at most maxBytes + 1 are read; its size as the file
// reports it is not trusted).
std::optional<Bytes> readFileIfExists(const std::filesystem::path& file,
                                      std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

// Creates the folder (and its parents) and makes it accessible to its owner only.
void createPrivateFolder(const std::filesystem::path& folder);

}  // namespace tessaly::platform
