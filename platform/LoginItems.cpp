/*
 * Makes a program start at log-in by writing, checking and deleting one desktop entry file. The
 * file is the only record: it is read afresh for each check and before a removal, and nothing is
 * cached. Programs are compared in their escaped Exec form, so writing and checking must both go
 * through desktopExecValue.
 */
#include "platform/LoginItems.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace tessaly::platform {

namespace {

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r");
    // Without this, substr would be called with npos and throw on a blank line.
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

struct EntryKeys {
    bool found = false;
    std::string exec;
    bool hidden = false;
};

// The keys of the [Desktop Entry] group that decide whether the entry is ours and active.
EntryKeys readEntry(const std::filesystem::path& file) {
    EntryKeys keys;
    std::ifstream in(file);
    if (!in) return keys;
    keys.found = true;
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        const auto text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            // Other groups can have an Exec key of their own, which must not replace the main one.
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        // Only the first equals sign separates, so a value may contain more of them.
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        const auto key = trimmed(text.substr(0, equals));
        const auto value = trimmed(text.substr(equals + 1));
        if (key == "Exec") keys.exec = value;
        if (key == "Hidden") keys.hidden = value == "true";
    }
    return keys;
}

}  // namespace

// Two passes, in this order: /opt/a$b is first quoted as "/opt/a\$b", then its backslash is
// doubled, giving "/opt/a\\$b". A backslash in the path itself ends up as four.
std::string desktopExecValue(const std::filesystem::path& program) {
    std::string quoted = "\"";
    for (const char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

LoginItems::LoginItems(std::filesystem::path autostartFolder) : folder_(std::move(autostartFolder)) {}

std::filesystem::path LoginItems::defaultFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty value is ignored in favour of HOME.
    if (config && *config == '/') return std::filesystem::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".config" / "autostart";
}

std::filesystem::path LoginItems::runningProgram() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // An empty path on failure, which add() ignores.
    return error ? std::filesystem::path() : path;
}

bool LoginItems::contains(const std::filesystem::path& program) const {
    const auto keys = readEntry(entryFile());
    // The whole value has to match, so an entry that passes extra arguments to the program does
    // not count.
    return keys.found && !keys.hidden && keys.exec == desktopExecValue(program);
}

void LoginItems::add(const std::filesystem::path& program) {
    if (program.empty() || !program.is_absolute()) return;
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) return;
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=Tessaly\n"
          << "Comment=Clipboard history\n"
          << "Exec=" << desktopExecValue(program) << "\n"
          << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    const auto target = entryFile();
    auto temporary = target;
    // The process id keeps two running processes from writing the same temporary file.
    temporary += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << entry.str();
        // Closed before the check, because buffered bytes may fail to be written only now.
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return;
        }
    }
    std::filesystem::rename(temporary, target, error);
    if (error) std::filesystem::remove(temporary, error);
}

void LoginItems::remove(const std::filesystem::path& program) {
    const auto keys = readEntry(entryFile());
    // Hidden is not looked at: an entry that contains() denies for being hidden is still deleted.
    if (!keys.found || keys.exec != desktopExecValue(program)) return;
    std::error_code error;
    std::filesystem::remove(entryFile(), error);
}

}  // namespace tessaly::platform
