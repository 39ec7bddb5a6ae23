/*
 * Copies a file, restricts the copy to its owner and checks its size against the source's.
 */
#include "store/db/CompleteCopy.h"

#include "store/db/DatabaseFiles.h"

namespace tessaly::complete_copy {
namespace fs = std::filesystem;

std::error_code copyWhole(const fs::path& from, const fs::path& to, std::uintmax_t minimumSize) {
    std::error_code error;
    const std::uintmax_t sourceSize = fs::file_size(from, error);
    if (error) return error;
    // Returning here leaves `to` untouched; a minimumSize of 0 lets even an empty source through.
    if (sourceSize < minimumSize) return std::make_error_code(std::errc::invalid_argument);
    error = database_files::copyFile(from, to);
    if (!error) fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    if (!error) {
        const std::uintmax_t copied = fs::file_size(to, error);
        if (!error && copied != sourceSize) error = std::make_error_code(std::errc::no_space_on_device);
    }
    if (error) {
        // A separate error code keeps the removal from overwriting the failure being returned.
        std::error_code ignored;
        fs::remove(to, ignored);
    }
    return error;
}

}  // namespace tessaly::complete_copy
