#include "core/lua/LuaBudget.h"
#include "core/lua/TextOnlyLibraries.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <string>

namespace tessaly::lua {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBudget = 200;

// A capped state with the text-only libraries, closed at the end.
struct BoundedState {
    lua_State* L = newCappedState(std::size_t{256} << 20);
    BoundedState() { openTextOnlyLibraries(L); }
    ~BoundedState() { closeCappedState(L); }

    // Runs `code` under the budget: "ok:<first result as text>" or "error:<message>".
    std::string run(const std::string& code) {
        if (loadText(L, code.data(), code.size(), "=test") != LUA_OK) return "load:" + top();
        Budget budget(L, kBudget, "the test");
        const bool ok = lua_pcall(L, 0, 1, 0) == LUA_OK;
        return (ok ? "ok:" : "error:") + top();
    }

    std::string top() {
        const char* text = luaL_tolstring(L, -1, nullptr);
        std::string value = text ? text : "";
        lua_settop(L, 0);
        return value;
    }
};

// The matcher replaces the stock one: every case must give what Lua's own string library gives.
TEST(BoundedMatch, GivesWhatTheStockStringLibraryGives) {
    const char* cases[] = {
        R"~(return table.concat({string.find("hello world", "o w")}, ","))~",
        R"~(return table.concat({string.find("hello world", "l+")}, ","))~",
        R"~(return table.concat({string.find("hello", "l", 1, true)}, ","))~",
        R"~(return table.concat({string.find("a.b", ".", 2, true)}, ","))~",
        R"~(return table.concat({string.find("hello", "")}, ","))~",
        R"~(return table.concat({string.find("hello", "", 10)}, ",") .. "|")~",
        R"~(return table.concat({string.find("hello", "l", -2)}, ","))~",
        R"~(return table.concat({("key = value"):match("(%w+)%s*=%s*(%w+)")}, ","))~",
        R"~(return table.concat({("  trim me  "):match("^%s*(.-)%s*$")}, ","))~",
        R"~(return table.concat({("f(a(b)c)d"):match("%b()")}, ","))~",
        R"~(return table.concat({("THE (quick) fox"):find("%f[%a]%a+", 5)}, ","))~",
        R"~(return table.concat({("hello"):match("()ll()")}, ","))~",
        R"~(return table.concat({("abcabc"):match("(a)(b)c%1%2")}, ","))~",
        R"~(return table.concat({("x=1, y=22"):gsub("(%w+)=(%d+)", "%2=%1")}, ","))~",
        R"~(return table.concat({("abc"):gsub("", "-")}, ","))~",
        R"~(return table.concat({("hello world"):gsub("o", {o = "0"})}, ","))~",
        R"~(return table.concat({("hello world"):gsub("%w+", function(w) return w:upper() end, 1)}, ","))~",
        R"~(return table.concat({("abc"):gsub("^.", "%0%0")}, ","))~",
        R"~(local t = {} for k, v in ("a=1,b=2"):gmatch("(%w)=(%d)") do t[#t+1] = k .. v end return table.concat(t, ";"))~",
        R"~(local t = {} for w in ("one two  three"):gmatch("%a*") do t[#t+1] = "[" .. w .. "]" end return table.concat(t))~",
        R"~(return table.concat({("[x]"):match("[%[](%w)[%]]")}, ","))~",
        R"~(return table.concat({("a-z"):match("[a%-z]+")}, ","))~",
        R"~(return table.concat({("caf\0e"):find("\0", 1, true)}, ","))~",
        R"~(return table.concat({("abc"):find("[^a]+")}, ","))~",
        R"~(return tostring(("abc"):match("x?y?z?$")))~",
        R"~(return tostring(pcall(string.find, "a", "(")))~",
        R"~(return tostring(pcall(string.find, "a", "%")))~",
        R"~(return tostring(pcall(string.find, "a", "[a")))~",
        R"~(return tostring(pcall(string.gsub, "a", "a", "%2")))~",
        R"~(return tostring(pcall(string.match, "a", "%f")))~",
        R"~(return tostring(pcall(string.match, "a", string.rep("(", 40) .. "a" .. string.rep(string.char(41), 40))))~",
    };
    for (const char* code : cases) {
        lua_State* stock = luaL_newstate();
        luaL_openlibs(stock);
        ASSERT_EQ(luaL_loadstring(stock, code), LUA_OK) << code;
        const bool stockOk = lua_pcall(stock, 0, 1, 0) == LUA_OK;
        const std::string expected = std::string(stockOk ? "ok:" : "error:") + luaL_tolstring(stock, -1, nullptr);
        lua_close(stock);

        BoundedState bounded;
        EXPECT_EQ(bounded.run(code), expected) << code;
    }
}

// Each case spends longer than the budget in one place that a count hook alone never reaches; each
// must stop at the budget, and the state must run code again afterwards.
TEST(BoundedLibraries, TheBudgetHoldsWhateverTheCodeDoes) {
    struct Case {
        const char* name;
        const char* code;
    };
    const Case cases[] = {
        {"find backtracks", R"~(return string.find(string.rep("a", 40), string.rep("a*", 20) .. "b"))~"},
        {"match backtracks", R"~(return (string.rep("a", 40)):match(string.rep("a-", 20) .. "b"))~"},
        {"gsub backtracks", R"~(return (string.rep("a", 40)):gsub(string.rep("a*", 20) .. "b", ""))~"},
        {"gmatch backtracks", R"~(for x in (string.rep("a", 40)):gmatch(string.rep("a*", 20) .. "b") do end)~"},
        {"quadratic trim", R"~(return ("x" .. string.rep(" ", 2000000) .. "y"):match("^%s*(.-)%s*$"))~"},
        {"balanced runs", R"~(local s = string.rep("(", 3000000) for i = 1, 100 do s:find("%b()") end)~"},
        {"caught stop", R"~(while true do pcall(string.find, string.rep("a", 40), string.rep("a*", 20) .. "b") end)~"},
        {"looping handler", R"~(return xpcall(error, function() while true do end end))~"},
        {"handler catches the stop",
         R"~(while true do xpcall(function() while true do end end, function(e) return e end) end)~"},
        {"looping handler in coroutine",
         R"~(return coroutine.wrap(function() return xpcall(error, function() while true do end end) end)())~"},
        {"parsing a long chunk", R"~(local s = string.rep("a=1 ", 15000000) while true do load(s) end)~"},
        {"finalizer", R"~(setmetatable({}, {__gc = function() while true do end end}) collectgarbage())~"},
    };
    for (const auto& c : cases) {
        BoundedState bounded;
        const auto started = Clock::now();
        const std::string result = bounded.run(c.code);
        const auto spent = Clock::now() - started;
        EXPECT_LT(spent, std::chrono::milliseconds(kBudget * 5)) << c.name << ": " << result;
        EXPECT_EQ(result.rfind("error:", 0), 0u) << c.name << ": " << result;
        EXPECT_EQ(bounded.run("return 1 + 1"), "ok:2") << c.name;
    }
}

// One table.sort of a million strings is C work of about a second; it stops at the budget.
TEST(BoundedLibraries, ASortStopsAtTheBudget) {
    BoundedState bounded;
    const char* fill = R"~(t = {} for i = 1, 1000000 do t[i] = tostring((i * 7919) % 1000003) .. "abcdefgh" end)~";
    ASSERT_EQ(luaL_dostring(bounded.L, fill), LUA_OK) << bounded.top();
    const auto started = Clock::now();
    const std::string result = bounded.run("table.sort(t)");
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(kBudget * 3)) << result;
    EXPECT_EQ(result.rfind("error:", 0), 0u) << result;
}

TEST(BoundedLibraries, HandlersAndMetatablesStillWorkForOrdinaryCode) {
    BoundedState bounded;
    EXPECT_EQ(bounded.run(R"~(return select(2, xpcall(error, function(e) return "handled " .. e end, "boom")))~"),
              "ok:handled boom");
    EXPECT_EQ(bounded.run(R"~(return select(2, xpcall(function(a, b) return a + b end, print, 2, 3)))~"), "ok:5");
    EXPECT_EQ(bounded.run(R"~(return select(2, xpcall(error, function() error("again") end)))~"),
              "ok:error in error handling");
    EXPECT_EQ(bounded.run(R"~(
        local co = coroutine.wrap(function()
          return select(2, xpcall(function() coroutine.yield(1) return "resumed" end, print))
        end)
        co()
        return co())~"),
              "ok:resumed");
    EXPECT_EQ(bounded.run(R"~(return setmetatable({}, {__index = function() return "meta" end}).x)~"), "ok:meta");
    // A __gc added after setmetatable does not mark the table: nothing is ever finalized.
    EXPECT_EQ(bounded.run(R"~(local mt = {} setmetatable({}, mt) mt.__gc = function() while true do end end
                             collectgarbage() return "no finalizer ran")~"),
              "ok:no finalizer ran");
    EXPECT_EQ(
        bounded.run(
            R"~(local t = {3, 1, 2} table.sort(t) local u = {"b", "a"} table.sort(u, function(a, b) return a > b end)
                             return table.concat(t) .. table.concat(u) .. tostring(pcall(table.sort, {1, "x"})))~"),
        "ok:123bafalse");
    EXPECT_EQ(bounded.run(R"~(return load("return ...")("chunk") .. select(2, load("x =", "=named"))
                             .. select(2, load("x =")) .. tostring(load(string.dump(function() end))))~"),
              "ok:chunknamed:1: unexpected symbol near <eof>[string \"x =\"]:1: unexpected symbol near <eof>nil");
    EXPECT_EQ(bounded.run(R"~(return io or os or debug or package or dofile or loadfile or "none")~"), "ok:none");
}

}  // namespace
}  // namespace tessaly::lua
