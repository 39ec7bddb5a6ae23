#pragma once

#include <string>

struct lua_State;

namespace tessaly::plugins {

// What the Lua code of a plug-in may reach. Both kinds get the base library without `dofile` and
// `loadfile` and with `load`/`loadstring` limited to text chunks, and `string`, `table`, `math`,
// `bit32`, `coroutine`; no `io`, no `debug`. A plug-in's state adds `os` with `time`, `clock`,
// `date` and `difftime` only, and `require`, which finds text-only `name.lua` files inside the
// plug-in's own folder (no C modules). A manifest's state gets neither.
void openManifestLibraries(lua_State* L);
void openPluginLibraries(lua_State* L, const std::string& pluginFolder);

}  // namespace tessaly::plugins
