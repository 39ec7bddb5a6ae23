#pragma once

#include <chrono>
#include <cstddef>

struct lua_State;

namespace tessaly::lua {

// Bounds the Lua code that runs on this thread while it lives: once `milliseconds` of wall-clock
// time have passed, the next checked instruction raises an error carrying `what` ("the rule",
// "the plug-in"). The check is a count hook, so it stops Lua code only: a single long call into a
// library function, or a finalizer (Lua runs __gc without hooks), is not interrupted. Lua copies a
// state's hook into the coroutines it creates, so they are bounded too. Budgets do not nest.
class Budget {
public:
    Budget(lua_State* L, int milliseconds, const char* what);
    ~Budget();
    Budget(const Budget&) = delete;
    Budget& operator=(const Budget&) = delete;
};

// Loads `size` bytes as a text chunk: Lua does not check precompiled chunks, and a crafted one can
// corrupt memory. LUA_OK, or an error code with the message on the stack.
int loadText(lua_State* L, const char* text, std::size_t size, const char* chunkName);

// Loads a regular file as a text chunk (a FIFO or a device is refused without opening it for
// reading, so it cannot block). LUA_OK, or an error code with the message on the stack.
int loadTextFile(lua_State* L, const char* path);

// A Lua state whose allocations are counted and refused beyond `limitBytes`: Lua then raises its
// memory error, which a protected call turns into a failure. The cap lives with the state.
lua_State* newCappedState(std::size_t limitBytes);
void closeCappedState(lua_State* L);

}  // namespace tessaly::lua
