#pragma once

#include <cstddef>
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

// One Lua 5.2 state in which rule texts are run and the rule's global `main(type, extension,
// content)` is called. A rule comes from outside like a plug-in and gets what a plug-in gets: the
// text-only libraries (no files, no processes, no debug library, no precompiled chunks), `os` for
// clocks and dates only, and a memory cap. Every run and call is protected and bounded by a
// wall-clock budget that holds whatever the code does; no Lua error ever escapes. Not thread-safe.
class RuleState {
public:
    static constexpr int kBudgetMilliseconds = 1000;
    static constexpr std::size_t kMemoryBytes = std::size_t{256} << 20;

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
