#pragma once

#include "plugins/PluginObject.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

struct lua_State;

namespace tessaly {

namespace platform {
class SerialQueue;
class MainQueue;
class SettingsStore;
}  // namespace platform

namespace plugins {
struct clip_plugin_state;
}

// The one door to the plug-in runtimes: the user's plug-ins (plugins in the data folder) and the
// built-in ones (plugins.bundle of the resources), both touched only on one serial queue of the
// manager. Lists, runs with use counts, installs and removes.
class PluginManager {
public:
    static constexpr const char* kCountsKey = "plugin_used_count_dict";

    struct Folders {
        std::string userPlugins;
        std::string builtInPlugins;
        std::string tmp;
    };

    // Starts loading both runtimes on the queue; every later call waits for that.
    PluginManager(Folders folders, platform::SettingsStore& settings, platform::MainQueue& mainQueue);
    ~PluginManager();
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    // The data folder's plugins, the installed plugins.bundle, the shared tmp folder.
    static PluginManager& sharedInstance();
    static Folders defaultFolders();

    // Built-in, then user plug-ins (a user plug-in replaces a built-in one of the same bundle id).
    // Never waits on the plug-in queue longer than kWaitBound.
    std::map<std::string, PluginObject> listPlugins();
    std::map<std::string, PluginObject> listUserPlugins();

    // Runs the live plug-in with the descriptor's bundle id (the user's first, then the built-in
    // one); nullopt when none is loaded, it gave nothing or its text is not UTF-8. A run counts
    // whatever it gave. Waits at most kWaitBound (then nullopt; a run that has not started is dropped).
    std::optional<std::string> processText(const std::string& text, const PluginObject& plugin);

    // The result code of the install (0 to 8) on the main queue. With `expectedBundleId`, a
    // package naming another plug-in is refused with 5. A built-in plug-in is never replaced (7);
    // without `replaceInstalled`, neither is an installed user plug-in (8).
    void installPlugin(const std::string& packageFile, std::function<void(int)> complete,
                       std::optional<std::string> expectedBundleId = std::nullopt, bool replaceInstalled = true);

    // What installing a package would do, asked before installing it.
    struct PackageSummary {
        int result = 0;  // 0, or the install result that reading the package gave (1 to 5)
        std::string bundleId;
        std::string name;
        std::string version;
        bool builtIn = false;                         // it names a built-in plug-in
        std::optional<std::string> installedVersion;  // the user plug-in it would replace
    };
    // The summary on the main queue.
    void inspectPackage(const std::string& packageFile, std::function<void(PackageSummary)> complete);
    // Removes the user plug-in of that bundle id (a built-in one stays); completion on the main queue.
    void removePlugin(const PluginObject& plugin, std::function<void()> complete);
    void storeCountDict();

    std::map<std::string, std::int64_t> countDict();

    // The host module `app`, given to every plug-in state.
    static void registerAppLibrary(lua_State* L);

    // How long a caller waits for the plug-in queue: a run's budget and a little more. A call that
    // would wait longer gives up (the list falls back to the last one made, a run gives nullopt).
    static constexpr std::chrono::milliseconds kWaitBound{1500};

private:
    struct Lists {
        std::map<std::string, PluginObject> all;
        std::map<std::string, PluginObject> user;
    };
    // Runs `work` on the queue and waits for it at most kWaitBound; nullopt when it took longer
    // (the work is then skipped if it has not started yet).
    template <class Result>
    std::optional<Result> onQueueWithin(std::function<Result()> work);
    Lists makeLists() const;  // on the queue; also keeps them as the last lists
    Lists lists();
    void loadRuntimes();
    std::set<std::string> builtInBundleIds() const;  // on the queue
    void addPlugins(const plugins::clip_plugin_state& state, bool builtIn,
                    std::map<std::string, PluginObject>& into) const;

    Folders folders_;
    platform::SettingsStore& settings_;
    platform::MainQueue& mainQueue_;
    std::unique_ptr<plugins::clip_plugin_state> clipState_;
    std::unique_ptr<plugins::clip_plugin_state> systemClipState_;
    std::map<std::string, std::int64_t> countDict_;  // on the queue only
    mutable std::mutex listsMutex_;
    mutable Lists lastLists_;
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace tessaly
