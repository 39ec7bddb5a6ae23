#pragma once

#include "plugins/PluginObject.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tessaly {

namespace platform {
class MainQueue;
class NotificationCenter;
class SerialQueue;
}  // namespace platform
namespace service {
class HttpClient;
}

class PluginManager;

// Brings a store plug-in's package onto the machine and installs it: from the package cache
// (plugin_cache) when fetched before, else downloaded over https into tmp, moved into the cache
// and installed. Downloaded code is checked before it runs: https only (redirects are never
// followed), at most 32 MiB, and the package must be the plug-in the store named.
class ClipPluginPackageHelper {
public:
    static constexpr std::size_t kMaxPackageBytes = std::size_t{32} << 20;

    struct Options {
        std::string tmpDir;
        std::string cacheDir;
        std::optional<std::string> caFile;  // an extra CA to trust
    };

    ClipPluginPackageHelper(PluginManager& manager, platform::MainQueue& mainQueue,
                            platform::NotificationCenter& notifications, Options options);
    ~ClipPluginPackageHelper();

    static ClipPluginPackageHelper& sharedInstance();

    // MD5 of "<bundle id>_<version>", then ".cpk".
    static std::string fileNameFromPlugin(const PluginObject& plugin);

    // The completion (on the main queue) gets true only when the plug-in was installed, and true
    // at once for an address already being downloaded (that call installs nothing).
    void installPackageFromUrl(const std::optional<std::string>& url, const PluginObject& plugin,
                               std::function<void(bool)> complete);

private:
    void install(const std::string& package, const PluginObject& plugin, bool deleteWhenBroken,
                 std::function<void(bool)> complete);
    void finish(std::function<void(bool)> complete, bool installed);

    PluginManager& manager_;
    platform::MainQueue& mainQueue_;
    platform::NotificationCenter& notifications_;
    Options options_;
    std::mutex mutex_;
    std::set<std::string> inFlight_;  // addresses being downloaded
    std::unique_ptr<platform::SerialQueue> queue_;
    std::unique_ptr<service::HttpClient> http_;
};

}  // namespace tessaly
