#pragma once

#include <filesystem>
#include <string>

namespace tessaly::platform {

// The user's login items: programs the desktop session starts at log-in, as an XDG autostart
// entry "tessaly.desktop" in the autostart folder. A program is a login item when the entry
// exists, names exactly that program in its Exec line and is not marked Hidden=true. Adding and
// removing fail silently (an unwritable folder leaves things as they were).
class LoginItems {
public:
    explicit LoginItems(std::filesystem::path autostartFolder);

    // $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
    static std::filesystem::path defaultFolder();
    // The executable of this process (absolute).
    static std::filesystem::path runningProgram();

    bool contains(const std::filesystem::path& program) const;
    void add(const std::filesystem::path& program);
    // Removes our entry when it names the program; an entry of another program stays.
    void remove(const std::filesystem::path& program);

    std::filesystem::path entryFile() const { return folder_ / "tessaly.desktop"; }

private:
    std::filesystem::path folder_;
};

// The program as the Exec value of a desktop entry: one quoted argument (", `, $ and \ escaped
// inside the quotes, % doubled), then escaped as a string value (\ doubled).
std::string desktopExecValue(const std::filesystem::path& program);

}  // namespace tessaly::platform
