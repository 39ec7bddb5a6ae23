#pragma once

struct lua_State;

namespace tessaly::lua {

// The libraries of Lua code that comes from outside (plug-ins, the privacy rule): the base library
// without `dofile` and `loadfile`, with `load`/`loadstring` limited to text chunks (a string chunk
// is parsed in pieces, the budget looked at between them), with an `xpcall`
// whose message handler runs after the failed call, under the budget like any code (Lua runs a
// handler with hooks off), and with a `setmetatable` that refuses a metatable with `__gc` (Lua
// runs finalizers with hooks off too); `string` with the bounded matcher, `table` whose `sort`
// compares in Lua code when no comparison is given, `math`, `bit32`, `coroutine`. No `io`, no `debug`, no `os`, no
// `package`.
void openTextOnlyLibraries(lua_State* L);

// `os` with `time`, `clock`, `date` and `difftime` only, as global and as loaded module.
void openClockOnlyOs(lua_State* L);

}  // namespace tessaly::lua
