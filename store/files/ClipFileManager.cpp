/*
 * Writes, reads, links and deletes the files that belong to a clip hash. A capture stores the
 * content file first, then a zip copy for types flagged "zip", and sets the record's file_size
 * from whichever applies; deletion checks for remaining rows before it removes the files. Captures
 * and row-based deletion hold the hash's lock, while reads, preview links and
 * deleteZipfileWithName take none. Hashes are checked for their form before they become paths.
 */
#include "store/files/ClipFileManager.h"

#include "core/Hash.h"
#include "core/Utf8.h"
#include "platform/Files.h"
#include "store/db/DBFetcher.h"
#include "store/files/ClipZip.h"
#include "store/history/DBKeeper.h"
#include "store/paths/PathHelper.h"
#include "store/settings/Utils.h"

#include <spdlog/spdlog.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kContentFileMode = 0600;
constexpr std::size_t kLockStripes = 64;

std::recursive_mutex& stripeFor(std::string_view hash) {
    static std::array<std::recursive_mutex, kLockStripes> stripes;
    // Different hashes can land on the same one of the 64 mutexes, which costs some waiting but
    // does not mix up their files.
    return stripes[std::hash<std::string_view>{}(hash) % kLockStripes];
}

// The gate for record hashes: once it has answered a path, callers dereference file_hash() and
// build the zips path without further tests.
std::optional<std::string> contentPath(const std::optional<std::string>& hash) {
    if (!hash || !isClipHash(*hash)) return std::nullopt;
    return PathHelper::getBaseFilePath(*hash);
}

bool kindIs(const HistoryModel& record, std::string_view kind) {
    return record.type() && record.type()->starts_with(kind);
}

std::optional<std::string> safeFileName(const HistoryModel& record) {
    if (!record.file_name() || !PathHelper::isSinglePathComponent(*record.file_name())) return std::nullopt;
    return record.file_name();
}

// Writes files/<hash> unless something is there already; failures are logged and dropped.
void writeContentOnce(const std::string& hash, std::string_view content) {
    const auto path = PathHelper::getBaseFilePath(hash);
    if (!path || ClipFileManager::isExist(*path)) return;
    try {
        // Keep covers a file that appears between the test above and this write, for example from
        // another process that does not share these locks.
        platform::writeFileAtomically(*path, content, kContentFileMode, platform::ExistingFile::Keep);
    } catch (const std::exception& error) {
        spdlog::error("cannot write a content file: {}", error.what());
    }
}

std::string_view asText(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

}  // namespace

ContentFileLock::ContentFileLock(std::string_view hash) : lock_(stripeFor(hash)) {}

ContentFileLocks::ContentFileLocks(const std::vector<std::string>& hashes) {
    std::vector<std::recursive_mutex*> stripes;
    for (const auto& hash : hashes) stripes.push_back(&stripeFor(hash));
    // std::less gives a total order even for unrelated pointers, which plain < does not promise.
    // Duplicates then stand side by side, so unique leaves each mutex to be locked once.
    std::sort(stripes.begin(), stripes.end(), std::less<>());
    stripes.erase(std::unique(stripes.begin(), stripes.end()), stripes.end());
    for (auto* stripe : stripes) locks_.emplace_back(*stripe);
}

ClipFileManager& ClipFileManager::sharedInstance() {
    static ClipFileManager instance;
    return instance;
}

bool ClipFileManager::isExist(const std::string& path) {
    std::error_code ignored;
    // The error_code overload does not throw; a path that cannot be examined counts as absent, and
    // so does a symbolic link whose target is gone.
    return fs::exists(path, ignored);
}

void ClipFileManager::remove(const std::string& path) {
    if (path.empty()) return;
    struct stat info {};
    // lstat looks at the link itself, so a symbolic link to a folder is removed while a real
    // folder is kept.
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return;
    ::unlink(path.c_str());
}

void ClipFileManager::saveString(std::string_view text, const std::string& hash) {
    if (!isClipHash(hash)) return;
    ContentFileLock lock(hash);
    writeContentOnce(hash, text);
}

void ClipFileManager::saveData(const Bytes& bytes, const std::string& hash) {
    if (!isClipHash(hash)) return;
    ContentFileLock lock(hash);
    writeContentOnce(hash, asText(bytes));
}

void ClipFileManager::saveClipContent(const Bytes& bytes, HistoryModel& record) {
    if (!contentPath(record.file_hash())) return;
    const std::string& hash = *record.file_hash();
    ContentFileLock lock(hash);
    // saveData takes the same lock again, which works only because the mutex is recursive.
    saveData(bytes, hash);
    if (!Utils::hasExternType(record.type(), "zip")) {
        record.set_file_size(static_cast<double>(bytes.size()));
        return;
    }
    const std::string zipPath = *PathHelper::getZipsFilePath(hash);
    // Like the content file, a zip copy is written once: its bytes are fixed by the hash.
    const bool zipped = isExist(zipPath) || clip_zip::writeSingleEntry(zipPath, hash, bytes);
    // The cast to float rounds sizes above 16,777,216 bytes: 16,777,217 is stored as 16,777,216.
    // Sizes of types without a zip copy go through double and stay exact at this scale.
    record.set_file_size(static_cast<float>(zipped ? fileSize(zipPath) : 0));
}

bool ClipFileManager::saveClipFile(const std::string& sourcePath, HistoryModel& record, std::uint64_t maxBytes) {
    if (!contentPath(record.file_hash())) return false;
    const auto source = SourceFile::open(sourcePath, maxBytes);
    // The path is opened here and read at once, so the hash is not compared again; the SourceFile
    // overload passes true because its file was opened earlier.
    return source && copyIn(*source, record, false);
}

bool ClipFileManager::saveClipFile(const SourceFile& source, HistoryModel& record) {
    return copyIn(source, record, true);
}

bool ClipFileManager::copyIn(const SourceFile& source, HistoryModel& record, bool checkHash) {
    const auto path = contentPath(record.file_hash());
    if (!path) return false;
    const std::string& hash = *record.file_hash();
    ContentFileLock lock(hash);
    // One read supplies the hash check, the content file and the zip entry, so all three see the
    // same bytes even if the source is being written to.
    const std::optional<Bytes> content = source.read();
    if (!content) return false;
    if (checkHash && md5Data(*content) != hash) {
        spdlog::warn("a copied file changed while it was taken in; it is not stored");
        return false;
    }
    try {
        // A content file that already exists makes this answer false and leaves file_size
        // untouched, whereas writeContentOnce silently accepts it.
        if (!platform::writeFileAtomically(*path, asText(*content), kContentFileMode, platform::ExistingFile::Keep))
            return false;
    } catch (const std::exception& error) {
        spdlog::error("cannot copy a file in: {}", error.what());
        return false;
    }
    if (!Utils::hasExternType(record.type(), "zip")) {
        record.set_file_size(static_cast<double>(content->size()));
        return true;
    }
    // The zip copy holds the bytes copied, not what the source holds by now.
    const std::string zipPath = *PathHelper::getZipsFilePath(hash);
    if (!isExist(zipPath) && !clip_zip::writeSingleEntry(zipPath, hash, *content)) return false;
    record.set_file_size(static_cast<float>(fileSize(zipPath)));
    return true;
}

std::optional<std::string> ClipFileManager::getStringWithMd5(const std::string& hash) {
    auto bytes = getDataWithMd5(hash);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (!isValidUtf8(text)) return std::nullopt;
    return text;
}

std::optional<Bytes> ClipFileManager::getDataWithMd5(const std::string& hash) {
    const auto path = contentPath(hash);
    if (!path) return std::nullopt;
    try {
        // A missing file gives nullopt without a log line; only a failed read throws and is logged
        // below.
        return platform::readFileIfExists(*path);
    } catch (const std::exception& error) {
        spdlog::error("cannot read a content file: {}", error.what());
        return std::nullopt;
    }
}

bool ClipFileManager::isHistoryFileExist(const HistoryModel& record) {
    const auto path = contentPath(record.file_hash());
    return path && isExist(*path);
}

std::int64_t ClipFileManager::fileSize(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so the size is that of the target.
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<std::int64_t>(info.st_size);
}

void ClipFileManager::deleteFilesWithHistoryArray(const std::vector<HistoryModel>& records) {
    for (const HistoryModel& record : records) {
        const auto path = contentPath(record.file_hash());
        if (!path) continue;
        const std::string& hash = *record.file_hash();
        // The lock lasts for one pass of the loop, so one hash is held at a time and captures of
        // other clips can proceed between records.
        ContentFileLock lock(hash);
        // A closed clip database answers "no rows" for every hash: the files then stay, since the
        // other category may still hold the clip. Tested after the row test, as closing is for good.
        if (DBKeeper::historyExist(hash) || !DBFetcher::sharedInstance().isOpen()) continue;
        const auto linkName = previewLinkName(record);  // sniffs an image before its file goes
        remove(*path);
        remove(*PathHelper::getZipsFilePath(hash));
        // The preview is a hard link to the content, so the disk space is not freed until this
        // name is gone too.
        if (linkName) remove(*PathHelper::getPreviewsFilePath(*linkName));
        if (const auto encrypted = record.encryptFileName()) {
            if (const auto encryptedPath = PathHelper::getEncFilePath(*encrypted)) remove(*encryptedPath);
        }
    }
}

void ClipFileManager::deleteZipfileWithName(const std::string& name) {
    if (!isClipHash(name)) return;
    remove(*PathHelper::getZipsFilePath(name));
    // The bare hash is the preview name of a file clip without a usable file_name; links with an
    // extension or a file name are not touched here.
    remove(*PathHelper::getPreviewsFilePath(name));
}

bool ClipFileManager::makeLink(const std::string& sourcePath, const std::string& linkPath) {
    struct stat link {};
    if (::lstat(linkPath.c_str(), &link) != 0) return ::link(sourcePath.c_str(), linkPath.c_str()) == 0;
    struct stat source {};
    // Inode numbers are unique only within one file system, so the device must match as well
    // before the two names count as the same file.
    if (::stat(sourcePath.c_str(), &source) == 0 && source.st_ino != 0 && source.st_ino == link.st_ino &&
        source.st_dev == link.st_dev && source.st_size == link.st_size) {
        return true;
    }
    // unlink is not meant for folders, so a folder in the way stays and the answer is false.
    if (S_ISDIR(link.st_mode)) return false;
    ::unlink(linkPath.c_str());
    return ::link(sourcePath.c_str(), linkPath.c_str()) == 0;
}

std::optional<std::string> ClipFileManager::previewLinkName(const HistoryModel& record) {
    const auto path = contentPath(record.file_hash());
    if (!path) return std::nullopt;
    const std::string& hash = *record.file_hash();
    if (kindIs(record, "text")) return hash + ".txt";
    if (kindIs(record, "image")) {
        // The format is read from the content file, so this must run while that file still exists;
        // an unknown format gives no name.
        const auto format = Utils::typeFromFile(*path);
        if (!format) return std::nullopt;
        return hash + "." + *format;
    }
    // Two clips with the file name report.pdf share one preview name; makeLink then points it at
    // the clip asked for last.
    if (kindIs(record, "file")) return safeFileName(record).value_or(hash);
    return std::nullopt;
}

std::optional<std::string> ClipFileManager::makePreviewLink(const HistoryModel& record) {
    const auto path = contentPath(record.file_hash());
    if (!path || !isExist(*path)) return std::nullopt;
    const auto name = previewLinkName(record);
    if (!name) return std::nullopt;
    const auto linkPath = PathHelper::getPreviewsFilePath(*name);
    if (!linkPath || !makeLink(*path, *linkPath)) return std::nullopt;
    return linkPath;
}

}  // namespace tessaly
