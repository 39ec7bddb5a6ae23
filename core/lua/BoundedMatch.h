#pragma once

struct lua_State;

namespace tessaly::lua {

// Replaces find, match, gmatch and gsub of the state's opened string library (and so the string
// methods) with the same pattern language whose matcher checks the running Budget as it works:
// a backtracking pattern is stopped at the budget like Lua code.
void replaceStringMatching(lua_State* L);

}  // namespace tessaly::lua
