#include "store/paths/PathHelper.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

void ensureFolder(const std::string& path) {
    std::error_code ignored;
    fs::create_directories(path, ignored);
}

std::string dataRoot() {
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
    if (!PathHelper::isSinglePathComponent(name)) return std::nullopt;
    std::string path = folder(subfolder);
    path += '/';
    path += name;
    return path;
}

}  // namespace

std::string PathHelper::homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

bool PathHelper::isSinglePathComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

#define TESSALY_FOLDER(operation, subfolder)                                                  \
    std::string PathHelper::operation() { return folder(subfolder); }                         \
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
