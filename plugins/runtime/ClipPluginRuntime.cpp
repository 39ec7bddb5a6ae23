/*
 * Loads plug-in folders into Lua states with memory and time limits, runs their `main` on text,
 * and installs or removes the folders. A plug-in passes two stages: parser_info reads info.lua in
 * a throwaway state, then parser_plugin runs main.lua in the state the plug-in keeps. Installing
 * unpacks into a scratch folder, checks the manifest there and only then renames the plug-in into
 * base_dir. Installs and removals end in reload_plugins, which frees every loaded plug-in, so
 * pointers into plugin_list do not survive them. The state has no lock, so callers must keep to
 * one thread at a time.
 */
#include "plugins/runtime/ClipPluginRuntime.h"

#include "core/Hash.h"
#include "core/lua/LuaBudget.h"
#include "plugins/runtime/PackageUnzip.h"
#include "plugins/runtime/PluginSandbox.h"

#include <spdlog/spdlog.h>
#include <lua.hpp>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tessaly::plugins {

namespace {

// Atomic because the hook may be set on one thread while another loads plug-ins.
std::atomic<NativeLibraryHook> g_hook{nullptr};

constexpr const char* kPluginSuffix = ".cplugin";

bool isFolder(const std::string& path)  // following links
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Uses lstat, so a link whose target is gone still counts as existing; its name is taken either
// way.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> listFolder(const std::string& path, bool* opened = nullptr) {
    std::vector<std::string> names;
    DIR* folder = ::opendir(path.c_str());
    // Lets callers tell an empty folder from one that cannot be opened, as both give no names.
    if (opened) *opened = folder != nullptr;
    if (!folder) return names;
    while (dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(folder);
    return names;
}

// A string or a number (in its Lua text form), cut to `capacity` bytes; nullopt otherwise.
std::optional<std::string> readGlobal(lua_State* L, const char* name, std::size_t capacity) {
    lua_getglobal(L, name);
    std::optional<std::string> value;
    const int type = lua_type(L, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        // The capacity counts bytes, not characters: a 1500-byte name read with capacity 1023
        // keeps its first 1023 bytes. The text is copied before the pop, after which Lua may free
        // it.
        value = std::string(text, std::min(length, capacity));
    }
    lua_pop(L, 1);
    return value;
}

// LUA_OK or the error code; `overran` tells whether the call used up its budget.
int runProtected(lua_State* L, int arguments, int results, bool* overran = nullptr) {
    // Lives for the length of this call, so each protected call gets a budget of its own.
    lua::Budget budget(L, kBudgetMilliseconds, "the plug-in");
    const int status = lua_pcall(L, arguments, results, 0);
    if (overran) *overran = status != LUA_OK && budget.overran();
    return status;
}

// The trailing slash is part of the contract: parser_info appends "info.lua" to this path
// directly.
std::string folderPathOf(const std::string& base, const std::string& name) { return base + "/" + name + "/"; }

bool parser_plugin(clip_plugin_state& state, std::unique_ptr<plugin> record) {
    // The record is owned here, so each early return also destroys it and closes its Lua state.
    lua_State* L = record->L;
    // The hook and the libraries come before main.lua, whose top-level code may already use them.
    if (NativeLibraryHook hook = g_hook.load()) hook(L);
    openPluginLibraries(L, record->path);
    bool overran = false;
    if (lua::loadTextFileWithin(L, record->path, "main.lua") != LUA_OK || runProtected(L, 0, 0, &overran) != LUA_OK) {
        if (overran)
            spdlog::warn("Plug-ins: {} ran longer than {} ms while loading and is skipped", record->bundle_id,
                         kBudgetMilliseconds);
        lua_settop(L, 0);
        return false;
    }
    // Clears the stack but not the globals: the `main` that main.lua defined stays for
    // plugin_execute_text.
    lua_settop(L, 0);
    if (state.plugin_list.size() >= kMaxPlugins) return false;
    state.plugin_list.push_back(std::move(record));
    return true;
}

std::string makePrivateFolder(const std::string& parent) {
    // mkdtemp fills in the X characters in place and creates the folder for this user only, so two
    // installs cannot share one.
    std::string pattern = parent + "/install-XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

// Removes the unpack folder whatever happens to the install.
struct ScratchFolder {
    // Empty until a folder has been made, and then there is nothing to remove.
    std::string path;
    ~ScratchFolder() {
        if (!path.empty()) remove_directory(path);
    }
};

}  // namespace

plugin::~plugin() { lua::closeCappedState(L); }

std::unique_ptr<clip_plugin_state> new_clip_state() { return std::make_unique<clip_plugin_state>(); }

int init_with_path(std::string_view baseDir, std::string_view tmpDir, clip_plugin_state& state) {
    // Returns 0 and leaves the state as it was if either path is empty; 1 means both were set.
    if (baseDir.empty() || tmpDir.empty()) return 0;
    state.base_dir = std::string(baseDir);
    state.tmp_dir = std::string(tmpDir);
    return 1;
}

std::unique_ptr<plugin> parser_info(const std::string& pluginFolder) {
    const std::string info = pluginFolder + "info.lua";
    if (!exists(info)) return nullptr;
    auto record = std::make_unique<plugin>();
    record->L = lua::newCappedState(kPluginMemoryBytes);
    if (!record->L) return nullptr;
    record->path = pluginFolder;
    // The manifest runs in a separate state with its own memory cap and libraries, so nothing it
    // defines or changes reaches the state main.lua will use.
    lua_State* manifest = lua::newCappedState(kManifestMemoryBytes);
    if (!manifest) return nullptr;
    openManifestLibraries(manifest);
    bool overran = false;
    bool valid = lua::loadTextFileWithin(manifest, pluginFolder, "info.lua") == LUA_OK &&
                 runProtected(manifest, 0, 0, &overran) == LUA_OK;
    if (overran)
        spdlog::warn("Plug-ins: the manifest in {} ran longer than {} ms and is skipped", pluginFolder,
                     kBudgetMilliseconds);
    if (valid) {
        const auto name = readGlobal(manifest, "plugin_name", 1023);
        record->desc = readGlobal(manifest, "plugin_desc", 2047).value_or("");
        record->version = readGlobal(manifest, "plugin_version", 63).value_or("");
        record->author = readGlobal(manifest, "plugin_author", 2047).value_or("");
        const auto bundleId = readGlobal(manifest, "plugin_bundle_id", 1023);
        // Name and bundle id are required, while a missing description, version or author is just
        // left blank.
        valid = name && bundleId;
        if (valid) {
            record->name = *name;
            record->bundle_id = *bundleId;
        }
    }
    // Reached by valid and invalid manifests alike; the values were copied out as strings, so none
    // points into the closed state.
    lua::closeCappedState(manifest);
    if (!valid) return nullptr;
    return record;
}

// Adds to the list without clearing it, so calling it twice would load plug-ins twice;
// reload_plugins clears first. A folder that fails is skipped and the others still load, which is
// why the return value is 0 in each case.
int load_plugins(clip_plugin_state* state) {
    if (!state || state->base_dir.empty()) return 0;
    for (const std::string& name : listFolder(state->base_dir)) {
        const std::string folder = folderPathOf(state->base_dir, name);
        if (!has_suffix(name, kPluginSuffix) || folder.size() > kMaxPathBytes || !isFolder(folder)) continue;
        auto record = parser_info(folder);
        if (!record) continue;
        parser_plugin(*state, std::move(record));
    }
    return 0;
}

int reload_plugins(clip_plugin_state& state) {
    // Destroys every plug-in and its Lua state, so values that plug-ins kept in globals between
    // runs are lost as well.
    state.plugin_list.clear();
    return load_plugins(&state);
}

namespace {

// Unpacks the package into `scratch` and reads the manifest of its plug-in folder (`source`).
install_result unpack(const std::string& packagePath, clip_plugin_state& state, ScratchFolder& scratch,
                      std::string& source, std::unique_ptr<plugin>& record) {
    // The checks follow the order of unpacking, and each has its own result code, so the first
    // thing wrong with a package decides what the user is told.
    if (!exists(packagePath)) return INSTALL_NO_PACKAGE;
    // Stored in `scratch` before unzipping, so a package that fails halfway is cleaned up too.
    scratch.path = makePrivateFolder(state.tmp_dir);
    if (scratch.path.empty() || unzip_package(packagePath, scratch.path) != 0) return INSTALL_UNZIP_FAILED;
    const std::string payload = scratch.path + "/Payload";
    if (!isFolder(payload)) return INSTALL_NO_PAYLOAD;
    bool opened = false;
    for (const std::string& name : listFolder(payload, &opened)) {
        if (has_suffix(name, kPluginSuffix) && isFolder(payload + "/" + name)) {
            source = payload + "/" + name;
            // Only the first matching folder is used, in the order the file system lists them; a
            // package is meant to carry one plug-in.
            break;
        }
    }
    if (!opened || source.empty()) return INSTALL_NO_PLUGIN_FOLDER;
    record = parser_info(source + "/");
    if (!record) return INSTALL_BAD_MANIFEST;
    return INSTALL_OK;
}

std::string targetFolder(const clip_plugin_state& state, const std::string& bundleId) {
    // Hashing gives a fixed-length name without slashes whatever the bundle id contains, and the
    // same id maps to the same folder, which is how a newer package finds the copy it replaces.
    return state.base_dir + "/" + md5_hex_string(bundleId) + kPluginSuffix;
}

}  // namespace

bool is_installed(const clip_plugin_state& state, const std::string& bundleId) {
    for (const auto& record : state.plugin_list)
        if (record->bundle_id == bundleId) return true;
    // A plug-in whose folder is there but failed to load is not in the list, yet installing would
    // overwrite it, so the disk is asked too.
    return exists(targetFolder(state, bundleId));
}

install_result inspect_package(const std::string& packagePath, clip_plugin_state& state, package_summary& summary) {
    // Declared before the record, so it is destroyed after it: the plug-in's Lua state closes
    // first, then the unpacked files go. Nothing is put in base_dir, and `summary` is written only
    // on success.
    ScratchFolder scratch;
    std::string source;
    std::unique_ptr<plugin> record;
    const install_result result = unpack(packagePath, state, scratch, source, record);
    if (result != INSTALL_OK) return result;
    summary = package_summary{record->bundle_id, record->name, record->version};
    return INSTALL_OK;
}

install_result install_plugin(const std::string& packagePath, clip_plugin_state& state,
                              const std::optional<std::string>& expectedBundleId) {
    install_options options;
    // The other options keep their defaults.
    options.expectedBundleId = expectedBundleId;
    return install_plugin(packagePath, state, options);
}

install_result install_plugin(const std::string& packagePath, clip_plugin_state& state,
                              const install_options& options) {
    ScratchFolder scratch;
    std::string source;
    std::unique_ptr<plugin> record;
    if (const install_result result = unpack(packagePath, state, scratch, source, record); result != INSTALL_OK)
        return result;
    // Nothing in base_dir has been touched up to the end of these three checks, so a refusal
    // leaves the installed plug-ins loaded and running.
    if (options.expectedBundleId && record->bundle_id != *options.expectedBundleId) return INSTALL_BAD_MANIFEST;
    if (options.builtInBundleIds.count(record->bundle_id)) return INSTALL_REPLACES_BUILT_IN;
    if (!options.replaceInstalled && is_installed(state, record->bundle_id)) return INSTALL_REPLACES_INSTALLED;
    const std::string target = targetFolder(state, record->bundle_id);
    // The target path is worked out first because it needs the record's bundle id. The record, and
    // its Lua state, goes before its folder is moved.
    record.reset();
    ::mkdir(state.base_dir.c_str(), 0755);
    // An older copy moves aside and comes back when the new one cannot take its place.
    const std::string aside = scratch.path + "/previous";
    // A folder cannot be renamed onto one that has contents, so the old copy must leave the target
    // first, by moving or else by deletion. Once moved into the scratch folder, it is deleted with
    // it when the install ends.
    const bool hadPrevious = exists(target);
    if (hadPrevious && ::rename(target.c_str(), aside.c_str()) != 0) {
        remove_directory(target);
    }
    // rename works only within one file system, so tmp_dir and base_dir have to be on the same
    // one.
    if (::rename(source.c_str(), target.c_str()) != 0) {
        spdlog::warn("Plug-ins: cannot move the plug-in into place: {}", std::strerror(errno));
        // The old copy is at `aside` only if moving it there worked, hence the second check.
        if (hadPrevious && exists(aside)) ::rename(aside.c_str(), target.c_str());
        return INSTALL_MOVE_FAILED;
    }
    reload_plugins(state);
    return INSTALL_OK;
}

int remove_plugin(const std::optional<std::string>& pluginFolder, clip_plugin_state& state) {
    if (!pluginFolder) return 0;
    remove_directory(*pluginFolder);
    // Reads the folder again instead of dropping one record, so the list matches what is really
    // left on disk.
    reload_plugins(state);
    return 0;
}

namespace {

// Runs inside the protected call, so that looking up `main` cannot raise outside it.
int callMainProtected(lua_State* L) {
    // The stack goes from [text] to [text, main], and the insert turns it into [main, text], the
    // order lua_call expects. If `main` is missing, the call raises an error that the outer
    // protected call catches.
    lua_getglobal(L, "main");
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

}  // namespace

std::optional<std::string> plugin_execute_text(plugin& p, std::string_view text) {
    lua_State* L = p.L;
    lua_settop(L, 0);
    // The text ends at its first NUL: "ab", NUL, "cd" reaches the plug-in as "ab".
    const std::size_t end = text.find('\0');
    const std::string_view argument = end == std::string_view::npos ? text : text.substr(0, end);
    lua_pushcfunction(L, callMainProtected);
    lua_pushlstring(L, argument.data(), argument.size());
    std::optional<std::string> result;
    bool overran = false;
    // One argument, one result. An error or an overrun leaves `result` as nullopt, and so does a
    // return value that is neither string nor number, such as nil or a table.
    if (runProtected(L, 1, 1, &overran) == LUA_OK) {
        const int type = lua_type(L, -1);
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            size_t length = 0;
            const char* out = lua_tolstring(L, -1, &length);
            result = std::string(out, length);
        }
    }
    if (overran && !p.overran) {  // reported once; every later run is bounded the same way
        p.overran = true;
        spdlog::warn("Plug-ins: {} ran longer than {} ms and was stopped", p.bundle_id, kBudgetMilliseconds);
    }
    // Drops the result or error message, so the next run starts with an empty stack; the plug-in's
    // globals stay from run to run.
    lua_settop(L, 0);
    return result;
}

void set_native_library_hook(NativeLibraryHook hook) { g_hook.store(hook); }

std::string md5_hex_string(std::string_view text) { return md5String(text); }

bool has_suffix(std::string_view text, std::string_view suffix) {
    // The size comparison comes first because the subtraction is unsigned and would wrap for a
    // text shorter than the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

int remove_directory(const std::string& path) {
    // With a slash at the end, lstat would follow a link to its target. Without it, a linked
    // plug-in folder is recognised, and only the link is removed, not the files it points to.
    std::string bare = path;
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    struct stat info {};
    if (::lstat(bare.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return ::unlink(bare.c_str());
    bool opened = false;
    // The names are collected and the folder closed before anything is deleted, so no listing is
    // open while its entries vanish.
    const auto names = listFolder(bare, &opened);
    if (!opened) return -1;
    for (const std::string& name : names) {
        const std::string entry = bare + "/" + name;
        struct stat child {};
        if (::lstat(entry.c_str(), &child) != 0) return -1;
        // The type comes from lstat, so a link to a folder inside is unlinked like a file and
        // never entered.
        const int removed = S_ISDIR(child.st_mode) ? remove_directory(entry) : ::unlink(entry.c_str());
        // Stops at the first failure with -1; what was deleted by then stays deleted, and the rest
        // remains.
        if (removed != 0) return -1;
    }
    return ::rmdir(bare.c_str());
}

}  // namespace tessaly::plugins
