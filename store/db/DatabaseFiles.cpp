/*
 * Moves, links, copies and prunes the files around a database, reporting errors as codes or
 * ignoring them. Files set aside get a fresh UUID plus a fixed suffix, and the two clean-up
 * functions delete just the names of that form, so other files in the tmp folder stay.
 */
#include "store/db/DatabaseFiles.h"

#include <QUuid>

#include <algorithm>
#include <string_view>
#include <vector>

namespace tessaly::database_files {
namespace fs = std::filesystem;

namespace {
constexpr const char* kPreviousBackupSuffix = ".clipboard.db";
}

// The upper case is part of the contract: isUuidNameWith refuses a to f, so lower-case names would
// never be cleaned up.
std::string newUuidName() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

std::error_code moveWithCompanions(const fs::path& database, const fs::path& target) {
    std::error_code error;
    fs::rename(database, target, error);
    // SQLite finds these files by the database's name, and the -wal file can hold commits that the
    // main file lacks, so they take the new name too. A failure to move one is not reported.
    for (const char* companion : {"-wal", "-shm"}) {
        fs::path from = database;
        from += companion;
        fs::path to = target;
        to += companion;
        std::error_code ignored;
        if (fs::exists(from, ignored)) fs::rename(from, to, ignored);
    }
    return error;
}

std::error_code moveBackupAside(const fs::path& backup, const fs::path& tmpFolder) {
    std::error_code error;
    // A rename does not cross file systems, so the tmp folder must be on the backup's own.
    fs::rename(backup, tmpFolder / (newUuidName() + kPreviousBackupSuffix), error);
    return error;
}

std::error_code linkBackupAside(const fs::path& backup, const fs::path& tmpFolder) {
    std::error_code error;
    fs::create_hard_link(backup, tmpFolder / (newUuidName() + kPreviousBackupSuffix), error);
    return error;
}

namespace {

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX<suffix>" in upper-case hex, checked by hand: a static
// std::regex here broke the sanitized program's exit (its destructor met a freed control block).
bool isUuidNameWith(const std::string& name, std::string_view suffix) {
    // The length is tested first because compare throws when the name is shorter than 36
    // characters.
    if (name.size() != 36 + suffix.size() || name.compare(36, std::string::npos, suffix) != 0) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = name[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

bool isPreviousBackupName(const std::string& name) { return isUuidNameWith(name, kPreviousBackupSuffix); }

}  // namespace

void removeUnfinishedRestores(const fs::path& tmpFolder) {
    std::error_code error;
    // Paths are collected first and removed afterwards, since whether a running directory iterator
    // notices deletions is unspecified.
    std::vector<fs::path> unfinished;
    for (fs::directory_iterator it(tmpFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        for (const char* companion : {"", "-journal", "-wal", "-shm"}) {
            if (isUuidNameWith(name, std::string(kRestoringSuffix) + companion)) unfinished.push_back(it->path());
        }
    }
    for (const fs::path& file : unfinished) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

void prunePreviousBackups(const fs::path& tmpFolder, std::size_t keep) {
    std::vector<std::pair<fs::file_time_type, fs::path>> backups;
    std::error_code error;
    for (fs::directory_iterator it(tmpFolder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (!it->is_regular_file(ignored) || !isPreviousBackupName(it->path().filename().string())) continue;
        // Renaming keeps the write time and a hard link shares it, so age counts from when the
        // backup was written, not when it was set aside. An unreadable time becomes the minimum
        // value and sorts as oldest.
        backups.emplace_back(it->last_write_time(ignored), it->path());
    }
    if (backups.size() <= keep) return;
    std::sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The list is newest first: with 5 backups and keep = 2, indexes 2 to 4 are removed.
    for (std::size_t i = keep; i < backups.size(); ++i) {
        std::error_code ignored;
        fs::remove(backups[i].second, ignored);
    }
}

std::error_code copyFile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    return error;
}

std::string describe(const std::error_code& error) { return error ? error.message() : "(null)"; }

}  // namespace tessaly::database_files
