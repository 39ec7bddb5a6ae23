/*
 * Decides whether some installed application takes a MIME type, by reading the desktop's own
 * association files. Candidate desktop ids are gathered from the mimeapps.list files and from the
 * MimeType lines of desktop entries, less the removed ones, and one candidate with a visible entry
 * is enough for a yes. Folder order carries the precedence throughout, so the lists in
 * MimeApplicationFolders must stay sorted from most to least important. Nothing is cached: each
 * call reads the files again.
 */
#include "platform/desktop/MimeApplications.h"

#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace tessaly::platform {

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both come back as an empty string, so callers apply their
// default to either.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The fallback replaces an empty value only. Relative parts are dropped: "/a:b:/c" gives /a and
// /c, and a value with nothing but relative parts gives no paths.
std::vector<fs::path> pathList(const std::string& joined, const std::string& fallback) {
    std::vector<fs::path> paths;
    std::stringstream stream(joined.empty() ? fallback : joined);
    for (std::string part; std::getline(stream, part, ':');) {
        if (!part.empty() && fs::path(part).is_absolute()) paths.emplace_back(part);
    }
    return paths;
}

// Strips "\r" as well, so files with CRLF line ends parse the same.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> splitList(const std::string& value) {
    std::vector<std::string> entries;
    std::stringstream stream(value);
    // Empty entries are skipped, so the usual closing semicolon adds none: "a.desktop; b.desktop;"
    // gives two ids.
    for (std::string entry; std::getline(stream, entry, ';');) {
        entry = trimmed(entry);
        if (!entry.empty()) entries.push_back(entry);
    }
    return entries;
}

// The key=value lines of one [group] of a desktop entry or a mimeapps.list.
std::vector<std::pair<std::string, std::string>> groupEntries(const fs::path& file, const std::string& group) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::ifstream input(file);
    bool inGroup = false;
    for (std::string line; std::getline(input, line);) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other header ends the group; a later header of the same name resumes it.
            inGroup = line == "[" + group + "]";
            continue;
        }
        // Splits at the first "=", so a value may contain more of them. Lines without one are
        // ignored, and a file that cannot be opened yields no entries.
        const auto equals = line.find('=');
        if (inGroup && equals != std::string::npos)
            entries.emplace_back(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)));
    }
    return entries;
}

struct DesktopEntry {
    bool found = false;
    bool hidden = false;
    std::vector<std::string> mimeTypes;
};

DesktopEntry readDesktopEntry(const fs::path& file) {
    DesktopEntry entry;
    std::error_code error;
    // The error_code overload keeps an unreadable path from throwing; it counts as not found.
    if (!fs::is_regular_file(file, error)) return entry;
    entry.found = true;
    for (const auto& [key, value] : groupEntries(file, "Desktop Entry")) {
        if (key == "Hidden") entry.hidden = value == "true";
        if (key == "MimeType") entry.mimeTypes = splitList(value);
    }
    return entry;
}

// The first folder's entry of a desktop id wins (a user's entry hides the system's).
DesktopEntry findDesktopEntry(const std::string& id, const MimeApplicationFolders& folders) {
    for (const auto& folder : folders.applications) {
        DesktopEntry entry = readDesktopEntry(folder / id);
        if (entry.found) return entry;
    }
    return {};
}

}  // namespace

MimeApplicationFolders MimeApplicationFolders::fromEnvironment() {
    // HOME is used only for the two defaults, when the XDG variable is empty.
    const std::string home = environment("HOME");
    const std::string dataHome =
        environment("XDG_DATA_HOME").empty() ? home + "/.local/share" : environment("XDG_DATA_HOME");
    const std::string configHome =
        environment("XDG_CONFIG_HOME").empty() ? home + "/.config" : environment("XDG_CONFIG_HOME");
    MimeApplicationFolders folders;
    folders.applications.emplace_back(fs::path(dataHome) / "applications");
    for (const auto& data : pathList(environment("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        folders.applications.push_back(data / "applications");
    folders.lists.emplace_back(configHome);
    for (const auto& config : pathList(environment("XDG_CONFIG_DIRS"), "/etc/xdg")) folders.lists.push_back(config);
    // The application folders come last, so a mimeapps.list in a configuration folder outranks one
    // beside the desktop entries.
    for (const auto& applications : folders.applications) folders.lists.push_back(applications);
    return folders;
}

bool hasApplicationForMimeType(const std::string& mimeType, const MimeApplicationFolders& folders) {
    // Ids removed so far. A removal affects the lists of later folders and the MimeType
    // declarations below, but not candidates from earlier folders: an id removed in the first
    // folder and added in the second stays out, while one added in the first and removed in the
    // second stays in.
    std::set<std::string> removed;
    std::set<std::string> candidates;
    for (const auto& folder : folders.lists) {
        const fs::path list = folder / "mimeapps.list";
        for (const char* group : {"Default Applications", "Added Associations"}) {
            for (const auto& [key, value] : groupEntries(list, group)) {
                if (key != mimeType) continue;
                for (const auto& id : splitList(value))
                    if (!removed.count(id)) candidates.insert(id);
            }
        }
        for (const auto& [key, value] : groupEntries(list, "Removed Associations")) {
            if (key != mimeType) continue;
            for (const auto& id : splitList(value)) removed.insert(id);
        }
    }
    std::set<std::string> seen;
    for (const auto& folder : folders.applications) {
        std::error_code error;
        // A missing or unreadable folder sets the error and is passed over without an exception.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string id = it->path().filename().string();
            // An id is marked as seen whether or not it declares the type. A user's viewer.desktop
            // without the type thus hides a system viewer.desktop that has it.
            if (!id.ends_with(".desktop") || !seen.insert(id).second) continue;
            const DesktopEntry entry = readDesktopEntry(it->path());
            if (std::find(entry.mimeTypes.begin(), entry.mimeTypes.end(), mimeType) != entry.mimeTypes.end() &&
                !removed.count(id)) {
                candidates.insert(id);
            }
        }
    }
    // An id named in a mimeapps.list may have no desktop entry at all, and a hidden entry in an
    // earlier folder switches off a visible one further down, so each candidate is looked up again
    // here.
    return std::any_of(candidates.begin(), candidates.end(), [&](const std::string& id) {
        const DesktopEntry entry = findDesktopEntry(id, folders);
        return entry.found && !entry.hidden;
    });
}

bool desktopOpensMimeType(const std::string& mimeType) {
    // Checked first: without the launcher the associations do not matter, and no files need
    // reading.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) return false;
    return hasApplicationForMimeType(mimeType, MimeApplicationFolders::fromEnvironment());
}

}  // namespace tessaly::platform
