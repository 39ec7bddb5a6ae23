#include "core/lua/TextOnlyLibraries.h"

#include "core/lua/BoundedMatch.h"
#include "core/lua/LuaBudget.h"

#include <lua.hpp>

#include <algorithm>
#include <initializer_list>

namespace tessaly::lua {

namespace {

void requireLibrary(lua_State* L, const char* name, lua_CFunction open) {
    luaL_requiref(L, name, open, 1);
    lua_pop(L, 1);
}

void clearGlobal(lua_State* L, const char* name) {
    lua_pushnil(L);
    lua_setglobal(L, name);
}

constexpr std::size_t kPieceBytes = 64 * 1024;

// A reader that hands a string chunk to the parser piece by piece, looking at the budget before
// each piece: parsing a long chunk is C work that no count hook sees. Upvalues: the text, the
// offset of the next piece.
int pieceReader(lua_State* L) {
    checkBudget(L);
    size_t length = 0;
    const char* text = lua_tolstring(L, lua_upvalueindex(1), &length);
    const auto offset = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(2)));
    if (offset >= length) return 0;  // nothing: the end of the chunk
    const size_t piece = std::min(kPieceBytes, length - offset);
    lua_pushinteger(L, static_cast<lua_Integer>(offset + piece));
    lua_replace(L, lua_upvalueindex(2));
    lua_pushlstring(L, text + offset, piece);
    return 1;
}

// load(chunk [, name [, mode [, env]]]) with the mode always "t" and a string chunk read in pieces
// (named by itself, as Lua names string chunks); the original `load` is the upvalue.
int textOnlyLoad(lua_State* L) {
    const int arguments = lua_gettop(L);
    const bool text = lua_type(L, 1) == LUA_TSTRING;
    lua_pushvalue(L, lua_upvalueindex(1));
    if (text) {
        lua_pushvalue(L, 1);
        lua_pushinteger(L, 0);
        lua_pushcclosure(L, pieceReader, 2);
    } else {
        lua_pushvalue(L, 1);
    }
    if (arguments >= 2 && !lua_isnil(L, 2))
        lua_pushvalue(L, 2);
    else if (text)
        lua_pushvalue(L, 1);
    else
        lua_pushnil(L);
    lua_pushliteral(L, "t");
    int passed = 3;
    if (arguments >= 4) {  // an explicit env, nil included, replaces _ENV; none keeps the globals
        lua_pushvalue(L, 4);
        passed = 4;
    }
    lua_call(L, passed, LUA_MULTRET);
    return lua_gettop(L) - arguments;
}

// Stack: [1] the message handler, then the results of the call, or its error object on top.
int finishXpcall(lua_State* L, bool succeeded) {
    if (!lua_checkstack(L, 3)) {
        lua_settop(L, 0);
        lua_pushboolean(L, 0);
        lua_pushliteral(L, "stack overflow");
        return 2;
    }
    if (succeeded) {
        lua_pushboolean(L, 1);
        lua_replace(L, 1);
        return lua_gettop(L);
    }
    // The handler runs now, after the failed call unwound, as ordinary code under the budget.
    lua_pushvalue(L, 1);
    lua_insert(L, -2);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        lua_pop(L, 1);
        lua_pushliteral(L, "error in error handling");
    }
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
}

int xpcallContinued(lua_State* L) {
    const int status = lua_getctx(L, nullptr);
    return finishXpcall(L, status == LUA_YIELD);
}

int boundedXpcall(lua_State* L) {
    const int n = lua_gettop(L);
    luaL_argcheck(L, n >= 2, 2, "value expected");
    lua_pushvalue(L, 1);  // [1] the handler, [2] the function
    lua_copy(L, 2, 1);
    lua_replace(L, 2);
    const int status = lua_pcallk(L, n - 2, LUA_MULTRET, 0, 0, xpcallContinued);
    return finishXpcall(L, status == LUA_OK);
}

// setmetatable(t, mt) refusing a metatable that carries __gc; the original is the upvalue.
int noFinalizerSetmetatable(lua_State* L) {
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        lua_rawget(L, 2);
        const bool finalizer = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (finalizer) return luaL_error(L, "finalizers (__gc) are not allowed");
    }
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

// table.sort(t [, comp]) with a Lua comparison when none is given: the sort itself is C code that
// no count hook sees, but its comparisons then are Lua instructions under the budget. Upvalues:
// the original sort and `function(a, b) return a < b end`, which compares exactly as sort does.
int boundedSort(lua_State* L) {
    if (lua_isnoneornil(L, 2)) {
        lua_settop(L, 1);
        lua_pushvalue(L, lua_upvalueindex(2));
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 0);
    return 0;
}

void boundSort(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, -1, LUA_TABLIBNAME);
    lua_getfield(L, -1, "sort");
    constexpr const char kLess[] = "return function(a, b) return a < b end";
    if (luaL_loadbufferx(L, kLess, sizeof kLess - 1, "=sort", "t") == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK) {
        lua_pushcclosure(L, boundedSort, 2);
        lua_setfield(L, -2, "sort");
    } else {
        lua_pop(L, 2);
    }
    lua_pop(L, 2);
}

void wrapGlobal(lua_State* L, const char* name, lua_CFunction wrapper) {
    lua_getglobal(L, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setglobal(L, name);
}

void restrictBase(lua_State* L) {
    clearGlobal(L, "dofile");
    clearGlobal(L, "loadfile");
    lua_getglobal(L, "load");
    lua_pushcclosure(L, textOnlyLoad, 1);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "load");
    lua_setglobal(L, "loadstring");
    lua_pushcfunction(L, boundedXpcall);
    lua_setglobal(L, "xpcall");
    wrapGlobal(L, "setmetatable", noFinalizerSetmetatable);
}

}  // namespace

void openTextOnlyLibraries(lua_State* L) {
    requireLibrary(L, "_G", luaopen_base);
    restrictBase(L);
    requireLibrary(L, LUA_COLIBNAME, luaopen_coroutine);
    requireLibrary(L, LUA_TABLIBNAME, luaopen_table);
    boundSort(L);
    requireLibrary(L, LUA_STRLIBNAME, luaopen_string);
    replaceStringMatching(L);
    requireLibrary(L, LUA_BITLIBNAME, luaopen_bit32);
    requireLibrary(L, LUA_MATHLIBNAME, luaopen_math);
}

void openClockOnlyOs(lua_State* L) {
    requireLibrary(L, LUA_OSLIBNAME, luaopen_os);
    lua_getglobal(L, LUA_OSLIBNAME);
    lua_newtable(L);
    for (const char* kept : {"time", "clock", "date", "difftime"}) {
        lua_getfield(L, -2, kept);
        lua_setfield(L, -2, kept);
    }
    // The same restricted table as global and as the loaded module.
    lua_pushvalue(L, -1);
    lua_setglobal(L, LUA_OSLIBNAME);
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, LUA_OSLIBNAME);
    lua_pop(L, 3);
}

}  // namespace tessaly::lua
