#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

// File moves around the clip database: moving it aside, its backup copy and their pruning.
namespace tessaly::database_files {

// A new UUID string, upper-case hexadecimal with hyphens.
std::string newUuidName();

// A backup being put back is copied into tmp as "<UUID>.restoring" first.
inline constexpr const char* kRestoringSuffix = ".restoring";
// Removes the copies that a repair ended before its finish (a kill, a power cut) left in tmp.
void removeUnfinishedRestores(const std::filesystem::path& tmpFolder);

// Moves a database file and its -wal and -shm companions to `target` (+ "-wal", "-shm").
// Answers the error of moving the main file (none when it moved).
std::error_code moveWithCompanions(const std::filesystem::path& database, const std::filesystem::path& target);

// Moves the current backup into tmp as "<UUID>.clipboard.db".
std::error_code moveBackupAside(const std::filesystem::path& backup, const std::filesystem::path& tmpFolder);
// Gives the current backup a second name in tmp, "<UUID>.clipboard.db", leaving it in place until
// a new one is renamed over it: a launch that ends in between still has a backup.
std::error_code linkBackupAside(const std::filesystem::path& backup, const std::filesystem::path& tmpFolder);
// Keeps the `keep` newest backups that moveBackupAside put in the folder, removes the others.
void prunePreviousBackups(const std::filesystem::path& tmpFolder, std::size_t keep);

std::error_code copyFile(const std::filesystem::path& from, const std::filesystem::path& to);

// "(null)" for no error, else the error's message.
std::string describe(const std::error_code& error);

}  // namespace tessaly::database_files
