#pragma once

#include <cstdint>
#include <string>

namespace tessaly::plugins {

constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{64} << 20;
constexpr std::uint64_t kMaxEntries = 10000;

// Unpacks the archive into `destination`, a folder that must exist. Folders are made only from
// their own entries; names that are absolute, hold a ".." component or would make a path longer
// than 2047 bytes are skipped, and so is every entry that is neither a folder nor a regular file.
// A file listed before its folder is skipped too. 0 on success; 1 when the archive cannot be opened
// or closed, holds more than 10,000 entries, when any other file entry cannot be read whole (a
// damaged CRC or deflate stream, a size other than declared, an unreadable method) or written
// whole, or when the unpacked bytes would pass 64 MiB (what was written stays; the caller removes
// the folder).
int unzip_package(const std::string& archive, const std::string& destination);

}  // namespace tessaly::plugins
