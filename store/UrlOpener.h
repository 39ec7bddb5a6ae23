#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tessaly {

// How the clip store hands a URL or a file to the user's default application. The program
// installs handlers that go through its workspace layer; until then QDesktopServices is used
// (it starts the desktop's opener directly, never through a shell). Thread-safe.
class UrlOpener {
public:
    using UrlHandler = std::function<bool(const std::string& url)>;
    using FileHandler = std::function<bool(const std::filesystem::path& file)>;

    // True when the URL or file was handed over.
    static bool openURL(const std::string& url);
    static bool openFile(const std::filesystem::path& file);

    // An empty handler puts back the default.
    static void install(UrlHandler urlHandler, FileHandler fileHandler);
};

}  // namespace tessaly
