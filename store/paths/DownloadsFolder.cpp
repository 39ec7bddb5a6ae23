/*
 * Finds the Downloads folder by reading the user-dirs.dirs text line by line, without running it
 * as the shell script it resembles. A missing file, or one that yields no usable folder, leads to
 * the fixed folder under home.
 */
#include "store/paths/DownloadsFolder.h"

#include "store/paths/PathHelper.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tessaly {
namespace {

std::string configFolder(const std::string& home) {
    // A relative or empty value is ignored, as the XDG base directory rules ask.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') return config;
    return home + "/.config";
}

// The quoted value of the line, with backslash escapes undone; "" when it is not quoted.
std::string quotedValue(std::string_view text) {
    if (text.size() < 2 || text.front() != '"') return {};
    std::string value;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '"') return value;
        // The character after a backslash is taken as it is, so an escaped quote does not end the
        // value: "a\"b" gives a"b.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i];
    }
    return {};  // no closing quote
}

}  // namespace

std::string downloadFolderFromUserDirs(std::string_view userDirs, const std::string& home) {
    constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
    std::string folder;
    std::istringstream lines{std::string(userDirs)};
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(" \t");
        // A commented line fails here, because its first character after the blanks is #.
        if (start == std::string::npos || line.compare(start, kKey.size(), kKey) != 0) continue;
        const std::string value = quotedValue(std::string_view(line).substr(start + kKey.size()));
        if (value.starts_with("$HOME/") || value == "$HOME") {
            // Cuts off the five characters of $HOME and keeps the slash: with home /home/a,
            // "$HOME/Files" becomes /home/a/Files and "$HOME" alone becomes /home/a.
            folder = home + value.substr(5);
        } else if (value.starts_with("/")) {
            folder = value;
        }
    }
    // The last usable line wins, as it would in a shell; a later line with a relative or unquoted
    // value leaves the earlier folder in place.
    return folder;
}

std::string downloadsFolder() {
    const std::string home = PathHelper::homeFolder();
    std::ifstream file(configFolder(home) + "/user-dirs.dirs");
    if (file) {
        std::stringstream text;
        text << file.rdbuf();
        if (std::string folder = downloadFolderFromUserDirs(text.str(), home); !folder.empty()) return folder;
    }
    return home + "/Downloads";
}

}  // namespace tessaly
