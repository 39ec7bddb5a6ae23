#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessaly::platform {

// The folders of the XDG MIME application associations.
struct MimeApplicationFolders {
    std::vector<std::filesystem::path> applications;  // where desktop entries live, most important first
    std::vector<std::filesystem::path> lists;         // the folders that may hold a mimeapps.list
    // From XDG_DATA_HOME, XDG_DATA_DIRS, XDG_CONFIG_HOME and XDG_CONFIG_DIRS (with their defaults).
    static MimeApplicationFolders fromEnvironment();
};

// Whether a desktop entry that is not hidden declares the MIME type (MimeType=, or an association
// in a mimeapps.list that is not removed there).
bool hasApplicationForMimeType(const std::string& mimeType, const MimeApplicationFolders& folders);

// Whether opening a file of the MIME type with its default application can work on this desktop:
// the launcher Qt hands files to (xdg-open) is installed and an application takes the type.
bool desktopOpensMimeType(const std::string& mimeType);

}  // namespace tessaly::platform
