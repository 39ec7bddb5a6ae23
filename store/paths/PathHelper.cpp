/*
 * Builds the paths of the data folder, creates folders on demand and narrows their access rights.
 * Each public getter goes through folder or, with a name, through named, and both start from
 * dataRoot, so asking for a path also makes its folder. The two private-making passes work on what
 * already exists: one covers the top level on every call, the other the whole tree until a marker
 * file records a complete walk. No state is kept in memory.
 */
#include "store/paths/PathHelper.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr const char* kPrivateMarker = ".private";

// The folder itself is made accessible to its owner only from the start; parents it needs
// (~/Library) are ordinary folders.
void ensureFolder(const std::string& path) {
    std::error_code ignored;
    if (fs::is_directory(path, ignored)) return;
    // Parents get the default mode; only the last folder gets 0700, given at creation so that it
    // is never open to others in between. A folder that already exists keeps its mode here.
    fs::create_directories(fs::path(path).parent_path(), ignored);
    ::mkdir(path.c_str(), kPrivateFolderMode);
}

// Sets exactly this mode rather than just removing bits: with 0600 asked for, both 0644 and 0400
// become 0600. An entry that already matches is not touched.
void tighten(const fs::path& path, mode_t mode) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    if ((info.st_mode & 07777) != mode) ::chmod(path.c_str(), mode);
}

std::string dataRoot() {
    // Trailing slashes are dropped so that "/home/u//" gives "/home/u/Library/Tessaly"; a home of
    // "/" gives "/Library/Tessaly".
    std::string root = PathHelper::homeFolder();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root != "/") root += '/';
    root += "Library/Tessaly";
    ensureFolder(root);
    return root;
}

std::string folder(std::string_view subfolder) {
    std::string path = dataRoot();
    if (!subfolder.empty()) {
        path += '/';
        path += subfolder;
        ensureFolder(path);
    }
    return path;
}

std::optional<std::string> named(std::string_view subfolder, std::string_view name) {
    // Checked before folder runs, so a refused name creates nothing. For an accepted name the
    // folder is created, but not the file.
    if (!PathHelper::isSinglePathComponent(name)) return std::nullopt;
    std::string path = folder(subfolder);
    path += '/';
    path += name;
    return path;
}

}  // namespace

void PathHelper::makeDataFolderPrivate() {
    const fs::path root = dataRoot();
    tighten(root, kPrivateFolderMode);
    std::error_code error;
    for (fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // symlink_status looks at the entry itself, so a link to a folder elsewhere is left alone.
        if (fs::is_directory(it->symlink_status(ignored))) tighten(it->path(), kPrivateFolderMode);
    }
}

void PathHelper::makeOlderFilesPrivateOnce() {
    const fs::path root = dataRoot();
    const fs::path marker = root / kPrivateMarker;
    std::error_code error;
    if (fs::exists(fs::symlink_status(marker, error))) return;
    // The root comes first: once it is 0700, other users are shut out of the tree while the long
    // walk is still running.
    tighten(root, kPrivateFolderMode);
    // Symbolic links are neither followed nor changed.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        std::error_code ignored;
        const fs::file_status status = it->symlink_status(ignored);
        // The mode is set before increment descends into the folder, so one its owner could not
        // read is opened up in time to be walked instead of skipped.
        if (fs::is_directory(status))
            tighten(it->path(), kPrivateFolderMode);
        else if (fs::is_regular_file(status))
            tighten(it->path(), kPrivateFileMode);
    }
    if (error) return;  // walked only in part: again at the next launch
    // The marker is empty; its existence is the whole record. If it cannot be created, the next
    // call walks the tree again.
    const int made = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (made >= 0) ::close(made);
}

std::string PathHelper::homeFolder() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

bool PathHelper::isSinglePathComponent(std::string_view name) {
    // "a/b" and ".." are refused, while ".hidden" and "..." pass as ordinary names.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Defines both overloads of a getter from one subfolder name, so the folder and the paths inside
// it cannot drift apart.
#define TESSALY_FOLDER(operation, subfolder)                          \
    std::string PathHelper::operation() { return folder(subfolder); } \
    std::optional<std::string> PathHelper::operation(std::string_view name) { return named(subfolder, name); }

TESSALY_FOLDER(getBaseAppLibraryPath, "")
TESSALY_FOLDER(getBaseFilePath, "files")
TESSALY_FOLDER(getZipsFilePath, "zips")
TESSALY_FOLDER(getEncFilePath, "encrypts")
TESSALY_FOLDER(getPreviewsFilePath, "previews")
TESSALY_FOLDER(getDataFilePath, "datas")
TESSALY_FOLDER(getBackupFilePath, "backups")
TESSALY_FOLDER(getLogFilePath, "logs")
TESSALY_FOLDER(getTmpDir, "tmp")
TESSALY_FOLDER(getPluginsPackageCachePath, "plugin_cache")

#undef TESSALY_FOLDER

std::string PathHelper::getPluginsBaseDir() { return folder("plugins"); }

}  // namespace tessaly
