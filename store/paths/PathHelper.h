#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The layout of the data folder ~/Library/Tessaly. Every request creates the folder it names
// (and the data root) when missing, accessible to its owner only (0700); creation failures are ignored and the path is
// returned all the same. A name is one path component: an empty name, ".", ".." or a name holding "/" is refused with
// nullopt so that no caller can reach outside its folder.
class PathHelper {
public:
    static std::string getBaseAppLibraryPath();
    static std::optional<std::string> getBaseAppLibraryPath(std::string_view name);

    static std::string getBaseFilePath();  // files: content files named by clip hash
    static std::optional<std::string> getBaseFilePath(std::string_view name);
    static std::string getZipsFilePath();  // zips: zip copies of content files
    static std::optional<std::string> getZipsFilePath(std::string_view name);
    static std::string getEncFilePath();  // encrypts: encrypted copies for transfer
    static std::optional<std::string> getEncFilePath(std::string_view name);
    static std::string getPreviewsFilePath();  // previews: hard links under readable names
    static std::optional<std::string> getPreviewsFilePath(std::string_view name);
    static std::string getDataFilePath();  // datas: auxiliary databases
    static std::optional<std::string> getDataFilePath(std::string_view name);
    static std::string getBackupFilePath();  // backups: the clip database's backup copy
    static std::optional<std::string> getBackupFilePath(std::string_view name);
    static std::string getLogFilePath();  // logs: the file sink's files
    static std::optional<std::string> getLogFilePath(std::string_view name);
    static std::string getTmpDir();  // tmp: scratch space
    static std::optional<std::string> getTmpDir(std::string_view name);
    static std::string getPluginsPackageCachePath();  // plugin_cache: downloaded packages
    static std::optional<std::string> getPluginsPackageCachePath(std::string_view name);
    static std::string getPluginsBaseDir();  // plugins: installed plug-ins

    // Makes the data folder and the folders directly in it 0700: clip hashes, logs and databases
    // are nobody else's business, and nobody else can reach a file below a private folder. Cheap:
    // run at launch, before anything is read or written there.
    static void makeDataFolderPrivate();
    // Makes every folder below the data folder 0700 and every file 0600, once per data folder
    // (the marker file ".private" says it is done): for what older releases left. New files are
    // made private when they are made. Walks every file: run it off the way to the tray icon.
    static void makeOlderFilesPrivateOnce();

    // The current user's home folder: $HOME, else the user's entry in the password database.
    static std::string homeFolder();

    // True for a name that may be joined to a folder as one path component.
    static bool isSinglePathComponent(std::string_view name);
};

}  // namespace tessaly
