#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

// Copies that are put in place of a database or its backup only when whole.
namespace tessaly::complete_copy {

// The smallest file that can hold a database: one page.
constexpr std::uintmax_t kMinimumDatabaseSize = 4096;

// Copies `from` to `to` (replacing it) when the source has at least `minimumSize` bytes, and
// checks that the copy has the source's size. A failed or short copy is removed and its error
// answered (invalid_argument for a source that is too short).
std::error_code copyWhole(const std::filesystem::path& from, const std::filesystem::path& to,
                          std::uintmax_t minimumSize);

}  // namespace tessaly::complete_copy
