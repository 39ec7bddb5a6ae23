#pragma once

#include <chrono>
#include <cstddef>
#include <string>

struct lua_State;

namespace tessaly::lua {

// Bounds the Lua code that runs on this thread while it lives: once `milliseconds` of wall-clock
// time have passed, the next checked instruction raises an error carrying `what` ("the rule",
// "the plug-in"). The check is a count hook, which stops Lua code only: the libraries of
// TextOnlyLibraries.h keep the rest inside it (a matcher that checks the budget, message handlers
// run as ordinary code, no finalizers). Lua copies a state's hook into the coroutines it creates,
// so they are bounded too. Budgets nest: an inner one never outlasts the one around it, so several
// calls can share one budget (an outer Budget with no state only sets the time).
class Budget {
public:
    Budget(lua_State* L, int milliseconds, const char* what);
    ~Budget();
    // Whether the time is up (so a failure of the code it bounds was, or would have been, the stop).
    bool overran() const;
    Budget(const Budget&) = delete;
    Budget& operator=(const Budget&) = delete;

private:
    std::chrono::steady_clock::time_point previousDeadline_;
    int previousMilliseconds_;
    const char* previousWhat_;
};

// For long C work inside a call: raises the budget's error when the running Budget's time is up.
void checkBudget(lua_State* L);

// Loads `size` bytes as a text chunk: Lua does not check precompiled chunks, and a crafted one can
// corrupt memory. LUA_OK, or an error code with the message on the stack.
int loadText(lua_State* L, const char* text, std::size_t size, const char* chunkName);

// Loads a regular file as a text chunk (a FIFO or a device is refused without opening it for
// reading, so it cannot block). LUA_OK, or an error code with the message on the stack.
int loadTextFile(lua_State* L, const char* path);

// Loads `relative` inside `folder` as a text chunk, refusing a symbolic link at the file itself and
// any file whose real path lies outside the folder's real path (a link among the folders on the
// way). LUA_OK, or an error code with the message on the stack.
int loadTextFileWithin(lua_State* L, const std::string& folder, const std::string& relative);

// A Lua state whose allocations are counted and refused beyond `limitBytes`: Lua then raises its
// memory error, which a protected call turns into a failure. The cap lives with the state.
lua_State* newCappedState(std::size_t limitBytes);
void closeCappedState(lua_State* L);

}  // namespace tessaly::lua
