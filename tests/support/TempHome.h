#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace tessaly::test {

// A fresh temporary folder, "tessaly-<kind>-XXXXXX", set as HOME (and XDG_CONFIG_HOME inside it)
// for this process.
inline std::filesystem::path makeTempHome(const std::string& kind = "store") {
    std::string pattern = (std::filesystem::temp_directory_path() / ("tessaly-" + kind + "-XXXXXX")).string();
    const char* made = mkdtemp(pattern.data());
    const std::filesystem::path home = made ? made : pattern;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    return home;
}

inline std::filesystem::path dataRoot(const std::filesystem::path& home) { return home / "Library" / "Tessaly"; }

}  // namespace tessaly::test
