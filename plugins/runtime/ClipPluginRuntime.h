#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct lua_State;

namespace tessaly::plugins {

constexpr std::size_t kMaxPlugins = 2048;
constexpr std::size_t kMaxPathBytes = 2047;
constexpr int kBudgetMilliseconds = 1000;
constexpr std::size_t kPluginMemoryBytes = std::size_t{256} << 20;
constexpr std::size_t kManifestMemoryBytes = std::size_t{16} << 20;

// One loaded plug-in: its manifest and its own Lua state, in which main.lua has run. Created and
// freed only by the runtime.
struct plugin {
    std::string name;       // plugin_name, at most 1023 bytes
    std::string desc;       // plugin_desc, at most 2047 bytes
    std::string version;    // plugin_version, at most 63 bytes
    std::string path;       // the plug-in folder, with a trailing "/"
    std::string author;     // plugin_author, at most 2047 bytes
    std::string bundle_id;  // plugin_bundle_id, at most 1023 bytes
    lua_State* L = nullptr;
    bool overran = false;  // a run used up its budget (and was reported)

    plugin() = default;
    ~plugin();
    plugin(const plugin&) = delete;
    plugin& operator=(const plugin&) = delete;
};

// One runtime: the folder it scans, the scratch folder of installs, the loaded plug-ins in load
// order. Not thread-safe: one thread at a time.
struct clip_plugin_state {
    std::string base_dir;
    std::string tmp_dir;
    std::vector<std::unique_ptr<plugin>> plugin_list;
    int count() const { return static_cast<int>(plugin_list.size()); }
};

enum install_result : int {
    INSTALL_OK = 0,
    INSTALL_NO_PACKAGE = 1,
    INSTALL_UNZIP_FAILED = 2,
    INSTALL_NO_PAYLOAD = 3,
    INSTALL_NO_PLUGIN_FOLDER = 4,
    INSTALL_BAD_MANIFEST = 5,
    INSTALL_MOVE_FAILED = 6,
    INSTALL_REPLACES_BUILT_IN = 7,   // the package names a built-in plug-in, which is never replaced
    INSTALL_REPLACES_INSTALLED = 8,  // the plug-in is installed and replacing it was not allowed
};

// What an install may replace.
struct install_options {
    // A package whose manifest names another bundle id gives INSTALL_BAD_MANIFEST.
    std::optional<std::string> expectedBundleId;
    std::set<std::string> builtInBundleIds;  // never replaced
    bool replaceInstalled = true;            // false: an installed plug-in of the bundle id stays
};

// The manifest of a package, read without installing it.
struct package_summary {
    std::string bundle_id;
    std::string name;
    std::string version;
};

std::unique_ptr<clip_plugin_state> new_clip_state();
// 1, or 0 when either folder is empty (nothing is copied then).
int init_with_path(std::string_view baseDir, std::string_view tmpDir, clip_plugin_state& state);
int load_plugins(clip_plugin_state* state);
int reload_plugins(clip_plugin_state& state);
// Unpacks into a private folder under tmp_dir (removed afterwards whatever the outcome), checks
// the manifest and moves the plug-in into base_dir. With `expectedBundleId`, a package whose
// manifest names another bundle id gives INSTALL_BAD_MANIFEST and replaces nothing.
install_result install_plugin(const std::string& packagePath, clip_plugin_state& state,
                              const std::optional<std::string>& expectedBundleId = std::nullopt);
install_result install_plugin(const std::string& packagePath, clip_plugin_state& state, const install_options& options);
// Unpacks and reads the package's manifest as an install would (results 1 to 5), installing nothing.
install_result inspect_package(const std::string& packagePath, clip_plugin_state& state, package_summary& summary);
// Whether a plug-in of that bundle id is installed in the runtime's folder.
bool is_installed(const clip_plugin_state& state, const std::string& bundleId);
// Deletes the folder (a failure is ignored) and reloads; nullopt does nothing.
int remove_plugin(const std::optional<std::string>& pluginFolder, clip_plugin_state& state);
// main(text), the text cut at its first NUL; the result text, or nullopt. A run that uses up its
// budget is stopped and gives nullopt; the first such run of a plug-in is logged.
std::optional<std::string> plugin_execute_text(plugin& p, std::string_view text);

// Called with every plug-in's new Lua state before its libraries are opened (the host module).
using NativeLibraryHook = void (*)(lua_State*);
void set_native_library_hook(NativeLibraryHook hook);

// Reads a manifest folder into a new record without loading main.lua; nullptr when invalid.
std::unique_ptr<plugin> parser_info(const std::string& pluginFolder);
// MD5 of the text up to its first NUL, 32 lower-case hex digits.
std::string md5_hex_string(std::string_view text);
bool has_suffix(std::string_view text, std::string_view suffix);
// Removes a folder tree without following symbolic links; a link itself loses only the link.
int remove_directory(const std::string& path);

}  // namespace tessaly::plugins
