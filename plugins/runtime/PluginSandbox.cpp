/*
 * Builds the set of globals that plug-in code sees, by opening chosen Lua libraries and then
 * removing or replacing parts of them. Both public functions start from the same common set; the
 * one for a plug-in then cuts `os` down and rebuilds the `package` searchers around the plug-in's
 * folder. The work is done on the Lua stack, and each setup helper leaves it at the height it
 * found. These functions have to run before any plug-in code does, since values taken from the
 * full tables earlier would stay reachable.
 */
#include "plugins/runtime/PluginSandbox.h"

#include "core/lua/LuaBudget.h"

#include <lua.hpp>

#include <string_view>

namespace tessaly::plugins {

namespace {

void requireLibrary(lua_State* L, const char* name, lua_CFunction open) {
    // The last argument, 1, also sets the global; the copy of the module left on the stack is
    // popped.
    luaL_requiref(L, name, open, 1);
    lua_pop(L, 1);
}

void clearGlobal(lua_State* L, const char* name) {
    lua_pushnil(L);
    lua_setglobal(L, name);
}

// load(chunk [, name [, mode [, env]]]) with the mode always "t"; the original `load` is the upvalue.
int textOnlyLoad(lua_State* L) {
    // The count is taken before anything is pushed. After the call only the results lie above the
    // arguments: for load(chunk) a compiled function makes the top 2, and 2 - 1 gives one result;
    // nil and a message make it 3, giving two.
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    if (arguments >= 2)
        lua_pushvalue(L, 2);
    else
        lua_pushnil(L);
    // Always takes the mode's place; a third argument from the caller is ignored, so asking for
    // "b" has no effect.
    lua_pushliteral(L, "t");
    int passed = 3;
    if (arguments >= 4) {  // an explicit env, nil included, replaces _ENV; none keeps the globals
        lua_pushvalue(L, 4);
        passed = 4;
    }
    lua_call(L, passed, LUA_MULTRET);
    return lua_gettop(L) - arguments;
}

// Needs the base library to be open, because the original `load` is fetched from the globals. It
// then lives on only as the upvalue of the wrapper that replaces it.
void restrictBase(lua_State* L) {
    clearGlobal(L, "dofile");
    clearGlobal(L, "loadfile");
    lua_getglobal(L, "load");
    lua_pushcclosure(L, textOnlyLoad, 1);
    // Each lua_setglobal pops one value, so the closure is duplicated to serve both names.
    lua_pushvalue(L, -1);
    lua_setglobal(L, "load");
    lua_setglobal(L, "loadstring");
}

void openCommon(lua_State* L) {
    requireLibrary(L, "_G", luaopen_base);
    restrictBase(L);
    requireLibrary(L, LUA_COLIBNAME, luaopen_coroutine);
    requireLibrary(L, LUA_TABLIBNAME, luaopen_table);
    requireLibrary(L, LUA_STRLIBNAME, luaopen_string);
    requireLibrary(L, LUA_BITLIBNAME, luaopen_bit32);
    requireLibrary(L, LUA_MATHLIBNAME, luaopen_math);
}

void openClockOnlyOs(lua_State* L) {
    requireLibrary(L, LUA_OSLIBNAME, luaopen_os);
    lua_getglobal(L, LUA_OSLIBNAME);
    lua_newtable(L);
    for (const char* kept : {"time", "clock", "date", "difftime"}) {
        // Both calls use index -2 but mean different tables: first the full `os`, then, with the
        // fetched value on top, the new one.
        lua_getfield(L, -2, kept);
        lua_setfield(L, -2, kept);
    }
    // The same restricted table as global and as the loaded module.
    lua_pushvalue(L, -1);
    lua_setglobal(L, LUA_OSLIBNAME);
    // `require` answers from this registry table for a library already loaded. Were only the
    // global replaced, require("os") would still hand out the full library.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, LUA_OSLIBNAME);
    lua_pop(L, 3);
}

// A module name is letters, digits, "_" and "-", in parts joined by ".", each part a folder.
bool isModuleName(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    bool partStart = true;
    for (char c : name) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (c == '.') {
            if (partStart) return false;
            partStart = true;
        } else if (!plain) {
            return false;
        } else {
            partStart = false;
        }
    }
    return !partStart;
}

// package.searchers entry: name -> loader from the plug-in's folder (the upvalue), or a message.
int folderSearcher(lua_State* L) {
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    const std::string_view module(name, length);
    if (!isModuleName(module)) {
        // A string in place of a loader tells `require` that this searcher found nothing; it joins
        // such strings into its error message.
        lua_pushfstring(L, "\n\tno module '%s' in the plug-in's folder", name);
        return 1;
    }
    // The name is appended directly, so the folder must already end in "/": "/p/x.cplugin/" and
    // "util.text" give "/p/x.cplugin/util/text.lua".
    std::string file = lua_tostring(L, lua_upvalueindex(1));
    for (char c : module) file += c == '.' ? '/' : c;
    file += ".lua";
    if (lua::loadTextFile(L, file.c_str()) != LUA_OK) {
        lua_pop(L, 1);
        lua_pushfstring(L, "\n\tno module '%s' in the plug-in's folder", name);
        return 1;
    }
    // The second result is what `require` passes to the loader as its extra argument, here the
    // file's path.
    lua_pushstring(L, file.c_str());
    return 2;
}

void openFolderPackage(lua_State* L, const std::string& pluginFolder) {
    requireLibrary(L, LUA_LOADLIBNAME, luaopen_package);
    lua_getglobal(L, LUA_LOADLIBNAME);
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_pushnil(L);
    lua_setfield(L, -2, "searchpath");
    lua_getfield(L, -1, "searchers");
    // A new list takes the place of the standard one, so the stock searchers for Lua files and C
    // libraries drop out. `require` reads the "searchers" field at each search, which is why
    // setting the field is enough.
    lua_newtable(L);
    lua_rawgeti(L, -2, 1);  // the preload searcher, which finds "app"
    lua_rawseti(L, -2, 1);
    // Lua keeps its own copy of the folder, so the caller's string need not outlive this call.
    lua_pushlstring(L, pluginFolder.data(), pluginFolder.size());
    lua_pushcclosure(L, folderSearcher, 1);
    lua_rawseti(L, -2, 2);
    lua_setfield(L, -3, "searchers");
    lua_pop(L, 2);
}

}  // namespace

void openManifestLibraries(lua_State* L) { openCommon(L); }

void openPluginLibraries(lua_State* L, const std::string& pluginFolder) {
    openCommon(L);
    openClockOnlyOs(L);
    openFolderPackage(L, pluginFolder);
}

}  // namespace tessaly::plugins
