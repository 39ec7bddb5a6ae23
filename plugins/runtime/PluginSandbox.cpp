#include "plugins/runtime/PluginSandbox.h"

#include "core/lua/LuaBudget.h"
#include "core/lua/TextOnlyLibraries.h"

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
        lua_pushfstring(L, "\n\tno module '%s' in the plug-in's folder", name);
        return 1;
    }
    const std::string folder = lua_tostring(L, lua_upvalueindex(1));
    std::string relative;
    for (char c : module) relative += c == '.' ? '/' : c;
    relative += ".lua";
    const std::string file = folder + relative;
    if (lua::loadTextFileWithin(L, folder, relative) != LUA_OK) {
        lua_pop(L, 1);
        lua_pushfstring(L, "\n\tno module '%s' in the plug-in's folder", name);
        return 1;
    }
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

void openManifestLibraries(lua_State* L) { lua::openTextOnlyLibraries(L); }

void openPluginLibraries(lua_State* L, const std::string& pluginFolder) {
    lua::openTextOnlyLibraries(L);
    lua::openClockOnlyOs(L);
    openFolderPackage(L, pluginFolder);
}

}  // namespace tessaly::plugins
