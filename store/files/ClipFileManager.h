#pragma once

#include "core/Bytes.h"
#include "store/files/SourceFile.h"
#include "store/history/HistoryModel.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// Keeps a capture of a hash and a deletion of that hash's files apart. A capture holds it while
// it writes the hash's files and saves its row; deleteFilesWithHistoryArray holds it while it
// tests for rows and removes the files, so a new row is never left without its content file.
// Striped by hash; recursive, so the store operations below may be called while it is held.
// Take it before any database block, never inside one, and hold one at a time.
class ContentFileLock {
public:
    explicit ContentFileLock(std::string_view hash);
    ContentFileLock(const ContentFileLock&) = delete;
    ContentFileLock& operator=(const ContentFileLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

// The locks of several hashes at once, taken in one fixed order (that of the locks themselves,
// not of the hashes: two hashes may share a lock), so that two holders of several never wait on
// each other.
class ContentFileLocks {
public:
    explicit ContentFileLocks(const std::vector<std::string>& hashes);
    ContentFileLocks(const ContentFileLocks&) = delete;
    ContentFileLocks& operator=(const ContentFileLocks&) = delete;

private:
    std::vector<std::unique_lock<std::recursive_mutex>> locks_;
};

// The content files of clips, named by the clip hash: files/<hash> (the content), zips/<hash>
// (one deflated entry named by the hash, for types flagged "zip"), previews/<name> (a hard link
// to the content under a readable name) and encrypts/<encryptFileName> (written by sync).
//
// A hash names files only when it is 32 lower-case hexadecimal digits, and a record's file_name
// is used only when it is a single path component; any other hash makes an operation do nothing
// and answer null or false, and any other file name counts as absent.
class ClipFileManager {
public:
    static ClipFileManager& sharedInstance();

    static bool isExist(const std::string& path);
    // Removes a file or symbolic link (not its target); folders and missing paths are left alone.
    static void remove(const std::string& path);

    // Writes files/<hash> atomically unless something is already there (same hash, same bytes).
    void saveString(std::string_view text, const std::string& hash);
    void saveData(const Bytes& bytes, const std::string& hash);
    // Stores the content, makes the zip copy when the type is flagged "zip" and sets file_size
    // (the zip's size as a single-precision number, else the byte count). A zip failure leaves 0.
    void saveClipContent(const Bytes& bytes, HistoryModel& record);
    // Copies a file in as the record's content (false when that fails, also when the content
    // file already exists or the file holds more than maxBytes bytes), makes the zip copy of the
    // bytes copied (false when that fails) and sets file_size.
    // Only a regular file on a real file system is copied (see SourceFile).
    bool saveClipFile(const std::string& sourcePath, HistoryModel& record,
                      std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());
    // The same from a file opened once; false too when its bytes no longer hash to the record's
    // hash (it was written to since it was hashed): a content file holds what its name says.
    bool saveClipFile(const SourceFile& source, HistoryModel& record);

    // nullopt when missing, or (for text) not valid UTF-8.
    std::optional<std::string> getStringWithMd5(const std::string& hash);
    std::optional<Bytes> getDataWithMd5(const std::string& hash);
    bool isHistoryFileExist(const HistoryModel& record);
    // 0 when the path has no size.
    std::int64_t fileSize(const std::string& path);

    // Deletes the files of every listed clip whose hash no row carries any more.
    void deleteFilesWithHistoryArray(const std::vector<HistoryModel>& records);
    // Removes zips/<name> and previews/<name> before a zip copy is fetched again.
    void deleteZipfileWithName(const std::string& name);

    // True when linkPath now is a hard link to sourcePath; an up-to-date link (same inode and
    // size) is left alone, anything else there is replaced.
    bool makeLink(const std::string& sourcePath, const std::string& linkPath);
    // previews/<hash>.txt for text, previews/<hash>.<format> for an image of known format,
    // previews/<file_name or hash> for a file; nullopt when the content file is missing.
    std::optional<std::string> makePreviewLink(const HistoryModel& record);

    // Exports the clip into the user's Downloads folder; an existing file of that name is never
    // overwritten, only its modification time is refreshed. TIFF images are exported as JPEG.
    void save(const HistoryModel& record);

    // The name makePreviewLink gives the record's link, without touching anything but the
    // content file's first byte (images).
    std::optional<std::string> previewLinkName(const HistoryModel& record);

private:
    ClipFileManager() = default;
    bool copyIn(const SourceFile& source, HistoryModel& record, bool checkHash);
};

}  // namespace tessaly
