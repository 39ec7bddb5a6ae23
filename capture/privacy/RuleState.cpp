#include "capture/privacy/RuleState.h"

#include <lua.hpp>

#include <chrono>
#include <cmath>
#include <limits>
#include <new>

namespace tessaly {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInstructionsPerCheck = 1000;
constexpr const char* kChunkName = "=privacy";

// The deadline of the rule code running on this thread; max() while none runs.
thread_local Clock::time_point t_deadline = Clock::time_point::max();

void budgetHook(lua_State* L, lua_Debug*)
{
    if (Clock::now() <= t_deadline) return;
    // From here on check after every instruction: a rule that catches this error with pcall
    // is stopped again at its next instruction outside the protected call.
    lua_sethook(L, budgetHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "the rule ran longer than %d ms and was stopped", RuleState::kBudgetMilliseconds);
}

// Bounds the Lua code run while it lives. Lua copies a state's hook into the coroutines it
// creates, so they are bounded too.
class Budget {
public:
    explicit Budget(lua_State* L)
    {
        lua_sethook(L, budgetHook, LUA_MASKCOUNT, kInstructionsPerCheck);
        t_deadline = Clock::now() + std::chrono::milliseconds(RuleState::kBudgetMilliseconds);
    }
    ~Budget() { t_deadline = Clock::time_point::max(); }
    Budget(const Budget&) = delete;
    Budget& operator=(const Budget&) = delete;
};

std::string errorText(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return std::string(text, length);
    }
    return std::string("(error object is a ") + lua_typename(L, type) + " value)";
}

void pushArgument(lua_State* L, std::optional<std::string_view> value)
{
    if (value)
        lua_pushlstring(L, value->data(), value->size());
    else
        lua_pushnil(L);
}

// Runs inside the protected call, so that looking up `main` (which a metatable on the
// globals may turn into code) cannot raise an error outside it.
int callMainProtected(lua_State* L)
{
    lua_getglobal(L, "main");
    lua_insert(L, 1);
    lua_call(L, 3, 1);
    return 1;
}

}  // namespace

RuleState::RuleState() : L_(luaL_newstate())
{
    if (!L_) throw std::bad_alloc();
    luaL_openlibs(L_);
}

RuleState::~RuleState()
{
    lua_close(L_);
}

std::optional<std::string> RuleState::run(std::string_view text)
{
    const int height = lua_gettop(L_);
    std::optional<std::string> error;
    // Text only: Lua does not check precompiled chunks, and a crafted one can corrupt memory.
    if (luaL_loadbufferx(L_, text.data(), text.size(), kChunkName, "t") != LUA_OK) {
        error = errorText(L_, -1);
    } else {
        Budget budget(L_);
        if (lua_pcall(L_, 0, 0, 0) != LUA_OK) error = errorText(L_, -1);
    }
    lua_settop(L_, height);
    return error;
}

RuleAnswer RuleState::callMain(std::optional<std::string_view> type, std::optional<std::string_view> extension,
                               std::optional<std::string_view> content)
{
    const int height = lua_gettop(L_);
    lua_pushcfunction(L_, callMainProtected);
    pushArgument(L_, type);
    pushArgument(L_, extension);
    pushArgument(L_, content);
    RuleAnswer answer;
    {
        Budget budget(L_);
        if (lua_pcall(L_, 3, 1, 0) != LUA_OK) {
            answer.error = errorText(L_, -1);
        } else {
            int isNumber = 0;
            const lua_Number number = lua_tonumberx(L_, -1, &isNumber);
            if (isNumber) answer.verdict = verdictFromNumber(number);
        }
    }
    lua_settop(L_, height);
    return answer;
}

void RuleState::clearStack()
{
    lua_settop(L_, 0);
}

int RuleState::stackHeight() const
{
    return lua_gettop(L_);
}

std::string RuleState::versionNumber() const
{
    return std::to_string(static_cast<long long>(*lua_version(L_)));
}

std::int32_t verdictFromNumber(double number)
{
    if (!std::isfinite(number)) return 0;
    const double whole = std::trunc(number);
    if (whole < std::numeric_limits<std::int32_t>::min() || whole > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(whole);
}

}  // namespace tessaly
