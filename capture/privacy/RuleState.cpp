#include "capture/privacy/RuleState.h"

#include "core/lua/LuaBudget.h"
#include "core/lua/TextOnlyLibraries.h"

#include <lua.hpp>

#include <cmath>
#include <limits>
#include <new>

namespace tessaly {

namespace {

constexpr const char* kChunkName = "=privacy";

std::string errorText(lua_State* L, int index) {
    const int type = lua_type(L, index);
    // Lua errors may be tables or nil, for which lua_tolstring gives no text, so those are
    // described by their type instead.
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return std::string(text, length);
    }
    return std::string("(error object is a ") + lua_typename(L, type) + " value)";
}

void pushArgument(lua_State* L, std::optional<std::string_view> value) {
    if (value)
        lua_pushlstring(L, value->data(), value->size());
    else
        lua_pushnil(L);
}

// Runs inside the protected call, so that looking up `main` (which a metatable on the
// globals may turn into code) cannot raise an error outside it.
int callMainProtected(lua_State* L) {
    lua_getglobal(L, "main");
    // Turns type, extension, content, main into main, type, extension, content: lua_call wants the
    // function below its arguments.
    lua_insert(L, 1);
    lua_call(L, 3, 1);
    return 1;
}

}  // namespace

RuleState::RuleState() : L_(lua::newCappedState(kMemoryBytes)) {
    if (!L_) throw std::bad_alloc();
    lua::openTextOnlyLibraries(L_);
    lua::openClockOnlyOs(L_);
}

RuleState::~RuleState() { lua::closeCappedState(L_); }

std::optional<std::string> RuleState::run(std::string_view text) {
    const int height = lua_gettop(L_);
    std::optional<std::string> error;
    if (lua::loadText(L_, text.data(), text.size(), kChunkName) != LUA_OK) {
        error = errorText(L_, -1);
    } else {
        lua::Budget budget(L_, kBudgetMilliseconds, "the rule");
        if (lua_pcall(L_, 0, 0, 0) != LUA_OK) error = errorText(L_, -1);
    }
    // Drops the error message, if there is one; errorText() has already copied it.
    lua_settop(L_, height);
    return error;
}

RuleAnswer RuleState::callMain(std::optional<std::string_view> type, std::optional<std::string_view> extension,
                               std::optional<std::string_view> content) {
    const int height = lua_gettop(L_);
    lua_pushcfunction(L_, callMainProtected);
    pushArgument(L_, type);
    pushArgument(L_, extension);
    pushArgument(L_, content);
    RuleAnswer answer;
    {
        lua::Budget budget(L_, kBudgetMilliseconds, "the rule");
        if (lua_pcall(L_, 3, 1, 0) != LUA_OK) {
            answer.error = errorText(L_, -1);
        } else {
            int isNumber = 0;
            // Lua also converts numeric strings, so "1" counts as 1; nil or a table leaves the
            // verdict at 0.
            const lua_Number number = lua_tonumberx(L_, -1, &isNumber);
            if (isNumber) answer.verdict = verdictFromNumber(number);
        }
    }
    lua_settop(L_, height);
    return answer;
}

void RuleState::clearStack() { lua_settop(L_, 0); }

int RuleState::stackHeight() const { return lua_gettop(L_); }

std::string RuleState::versionNumber() const { return std::to_string(static_cast<long long>(*lua_version(L_))); }

std::int32_t verdictFromNumber(double number) {
    // NaN would pass both range comparisons below, and casting it is undefined. Otherwise 1.9
    // gives 1 and -0.5 gives 0.
    if (!std::isfinite(number)) return 0;
    const double whole = std::trunc(number);
    if (whole < std::numeric_limits<std::int32_t>::min() || whole > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(whole);
}

}  // namespace tessaly
