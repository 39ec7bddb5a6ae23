#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct lua_State;

namespace tessaly {

// What a call of the rule's `main` gave: an error text, or the answer read as a verdict.
struct RuleAnswer {
    std::optional<std::string> error;
    std::int32_t verdict = 0;
};

// One Lua 5.2 state with all standard libraries open, in which rule texts are run and the
// rule's global `main(type, extension, content)` is called. Every run and call is protected
// and bounded by a wall-clock budget; no Lua error ever escapes. Not thread-safe.
//
// The budget is checked by a count hook, so it stops Lua code only: a single long call into
// a library function, or a finalizer (Lua runs __gc without hooks), is not interrupted.
class RuleState {
public:
    static constexpr int kBudgetMilliseconds = 1000;

    RuleState();
    ~RuleState();
    RuleState(const RuleState&) = delete;
    RuleState& operator=(const RuleState&) = delete;

    // Compiles `text` as one chunk and runs it once; the error text on failure.
    std::optional<std::string> run(std::string_view text);

    // Calls the global `main` with three strings (a missing one is passed as nil) and one
    // result. The stack is left at the height it had before the call.
    RuleAnswer callMain(std::optional<std::string_view> type, std::optional<std::string_view> extension,
                        std::optional<std::string_view> content);

    void clearStack();
    int stackHeight() const;
    std::string versionNumber() const;  // "502" for Lua 5.2

private:
    lua_State* L_;
};

// A rule's answer as a verdict: the number cut toward zero; NaN, infinities and values
// outside 32 bits give 0.
std::int32_t verdictFromNumber(double number);

}  // namespace tessaly
