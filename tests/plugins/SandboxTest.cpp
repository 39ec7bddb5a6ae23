/*
 * Runs Lua plug-ins that try to step outside the runtime's limits and checks that the test process
 * neither ends nor hangs. The manifest and the entry script run during load_plugins, and
 * main(text) runs on plugin_execute_text. A script that breaks a limit while loading is therefore
 * missing from state, while one that does so in main stays there and gives nullopt. Elapsed time
 * is checked as well, since an endless script that is stopped late would otherwise look the same
 * as one stopped in time.
 */
#include "RuntimeFixture.h"

#include <lua.hpp>

#include <chrono>

namespace tessaly::test {
namespace {

// Compiles the source in a plain Lua state of its own, apart from the runtime under test, and
// returns the bytecode. Source that does not compile gives an empty string.
std::string precompiled(const char* source) {
    lua_State* L = luaL_newstate();
    std::string bytes;
    if (luaL_loadstring(L, source) == LUA_OK) {
        lua_dump(
            L,
            [](lua_State*, const void* p, size_t size, void* out) {
                // lua_dump may deliver the chunk in several pieces, so they are appended;
                // returning 0 tells it to go on.
                static_cast<std::string*>(out)->append(static_cast<const char*>(p), size);
                return 0;
            },
            &bytes);
    }
    lua_close(L);
    return bytes;
}

// Every case runs inside main(text); each must give no result while the plug-in stays usable.
TEST_F(RuntimeFixture, APluginReachesNothingOutsideItsSandbox) {
    // Building the table runs none of the cases; main picks one by name. Most return a value when
    // they succeed, so nullopt means the step was stopped. In caughtLoop the script catches errors
    // and loops again, so raising one ordinary error is not enough to end it.
    placePlugin("s.cplugin", manifest("s"), R"(
        local helper = require("helper")
        local cases = {
          io = function() return io.open("/etc/passwd"):read("*a") end,
          execute = function() return tostring(os.execute("true")) end,
          exit = function() os.exit(3) end,
          loadlib = function() return tostring(package.loadlib("libc.so.6", "puts")) end,
          dofile = function() return dofile("/etc/passwd") end,
          loadfile = function() return loadfile("/etc/passwd")() end,
          dumped = function() return load(string.dump(function() return "ran" end))() end,
          dumpedOld = function() return loadstring(string.dump(function() return "ran" end))() end,
          outside = function() return require("..etc.passwd") end,
          absolute = function() return require("/etc/passwd") end,
          debug = function() return debug.getinfo(1).source end,
          loop = function() while true do end end,
          caughtLoop = function() while true do pcall(function() while true do end end) end end,
          coroutineLoop = function() coroutine.wrap(function() while true do end end)() end,
          memory = function() return #string.rep("x", 2^30) end,
          cpath = function() package.cpath = "/tmp/?.so"; return require("evil") end,
        }
        function main(text)
          if text == "helper" then return helper.greet() end
          if text == "clock" then return type(os.time()) .. type(os.date("%Y")) end
          if text == "text-load" then return load("return 'text ok'")() end
          return cases[text]()
        end)");
    // The entry script requires helper as it loads, so this file has to exist before load_plugins
    // or the plug-in would not load.
    writeFile(base() / "s.cplugin" / "helper.lua", "return { greet = function() return 'sibling' end }");
    plugins::load_plugins(state.get());
    plugins::plugin* p = find("s");
    ASSERT_NE(p, nullptr);

    // These names must match the keys of the Lua table exactly. An unknown name calls nil, which
    // raises and gives nullopt too, so a misspelled one would still pass.
    for (const char* hostile :
         {"io", "execute", "exit", "loadlib", "dofile", "loadfile", "dumped", "dumpedOld", "outside", "absolute",
          "debug", "loop", "caughtLoop", "coroutineLoop", "memory", "cpath"}) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(plugins::plugin_execute_text(*p, hostile), std::nullopt) << hostile;
        // Timed per call, so a slow case cannot hide behind fast ones.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << hostile;
    }
    // Asked of the same plug-in after all the stopped calls. A sibling module, the clock functions
    // and loading Lua from text must keep working.
    EXPECT_EQ(plugins::plugin_execute_text(*p, "helper"), "sibling");
    // The script joins two type names: os.time() gives "number" and os.date() gives "string".
    EXPECT_EQ(plugins::plugin_execute_text(*p, "clock"), "numberstring");
    EXPECT_EQ(plugins::plugin_execute_text(*p, "text-load"), "text ok");
}

TEST_F(RuntimeFixture, ManifestsAndEntryScriptsAreBoundedToo) {
    // The extra code follows the manifest's own lines, so the bundle id is already set when it
    // runs. A manifest that fails at its end is still dropped as a whole.
    placePlugin("exit.cplugin", manifest("exit") + "os.exit(3)", "function main(t) return t end");
    placePlugin("require.cplugin", manifest("require") + "require('x')", "function main(t) return t end");
    placePlugin("loop.cplugin", manifest("loop") + "while true do end", "function main(t) return t end");
    // The same function as plain text would load; it is refused for being bytecode.
    placePlugin("binary.cplugin", manifest("binary"), precompiled("function main(t) return 'bin' end"));
    // Never gets as far as defining main: the loop runs while the script is being loaded.
    placePlugin("slow-main.cplugin", manifest("slow-main"), "while true do end");
    placePlugin("fine.cplugin", manifest("fine"), "function main(t) return t end");
    plugins::load_plugins(state.get());
    // Five plug-ins are skipped, and none of them keeps the sixth from loading.
    ASSERT_EQ(state->count(), 1);
    EXPECT_EQ(state->plugin_list[0]->bundle_id, "fine");
}

// Links inside a plug-in's folder lead nowhere: not as the module itself, not as a folder on the way,
// not as main.lua or info.lua. A plug-in folder that is itself a link still loads (it is the entry
// in the plug-ins folder that is the link).
TEST_F(RuntimeFixture, LinksInsideAPluginFolderAreNotFollowed) {
    writeFile(home.path() / "outside" / "secret.lua", "return { leak = function() return 'outside' end }");
    writeFile(home.path() / "outside" / "info.lua", manifest("linked-info"));
    writeFile(home.path() / "outside" / "main.lua", "function main(t) return t end");
    // pcall turns a failed require into "refused". A link that was followed would return "outside"
    // instead, which cannot be mistaken for the "own" of the real file.
    placePlugin("r.cplugin", manifest("r"), R"(
        function main(name)
          local ok, module = pcall(require, name)
          return ok and module.leak() or "refused"
        end)");
    fs::create_symlink(home.path() / "outside" / "secret.lua", base() / "r.cplugin" / "linked.lua");
    // The dot in "dir.secret" stands for a folder step, so that name leads to secret.lua through
    // this link.
    fs::create_symlink(home.path() / "outside", base() / "r.cplugin" / "dir");
    writeFile(base() / "r.cplugin" / "own.lua", "return { leak = function() return 'own' end }");
    fs::create_directories(base() / "main-link.cplugin");
    writeFile(base() / "main-link.cplugin" / "info.lua", manifest("main-link"));
    fs::create_symlink(home.path() / "outside" / "main.lua", base() / "main-link.cplugin" / "main.lua");
    // The reverse of main-link: the script is a real file and the manifest is the link.
    fs::create_directories(base() / "info-link.cplugin");
    fs::create_symlink(home.path() / "outside" / "info.lua", base() / "info-link.cplugin" / "info.lua");
    writeFile(base() / "info-link.cplugin" / "main.lua", "function main(t) return t end");
    placePlugin("real.cplugin", manifest("through-link"), "function main(t) return 'through' end");
    // placePlugin writes below base(), so the folder is moved out afterwards. With no copy left
    // there, through-link can be found only by way of the link.
    fs::rename(base() / "real.cplugin", home.path() / "real.cplugin");
    fs::create_symlink(home.path() / "real.cplugin", base() / "entry.cplugin");

    plugins::load_plugins(state.get());
    EXPECT_EQ(find("main-link"), nullptr);
    // The id to look for comes from the manifest outside, not from the folder's name, info-link.
    EXPECT_EQ(find("linked-info"), nullptr);
    ASSERT_NE(find("through-link"), nullptr);
    EXPECT_EQ(plugins::plugin_execute_text(*find("through-link"), "x"), "through");
    plugins::plugin* p = find("r");
    ASSERT_NE(p, nullptr);
    // A module that does load shows that the two refusals come from the links and not from a
    // require that always fails.
    EXPECT_EQ(plugins::plugin_execute_text(*p, "own"), "own");
    EXPECT_EQ(plugins::plugin_execute_text(*p, "linked"), "refused");
    EXPECT_EQ(plugins::plugin_execute_text(*p, "dir.secret"), "refused");
}

// The plug-in the testers found, and its kin: a long library call, a looping message handler and a
// looping finalizer, in the entry script and in the manifest. Each is stopped at the budget and
// skipped; the plug-ins beside it load.
TEST_F(RuntimeFixture, LibraryCallsHandlersAndFinalizersStopAtTheBudget) {
    // Twenty "a*" followed by a "b" that the text lacks make the matcher try a vast number of ways
    // to divide forty letters. All of it happens inside one library call, so a check made between
    // Lua instructions would get no turn.
    const std::string backtracking = "string.find(string.rep(\"a\", 40), string.rep(\"a*\", 20) .. \"b\")\n";
    // error raises at once, and the endless loop then runs in the message handler, while the first
    // error is still being dealt with.
    const std::string handler = "xpcall(error, function() while true do end end)\n";
    // Nothing refers to the table, so collectgarbage() runs its finalizer right here, within the
    // load, and not at some later time.
    const std::string finalizer = "setmetatable({}, {__gc = function() while true do end end}) collectgarbage()\n";
    const std::string fine = "function main(t) return t end";
    placePlugin("hostile.cplugin", manifest("com.example.hostile"), backtracking + fine);
    placePlugin("hostile-info.cplugin", manifest("info") + backtracking, fine);
    placePlugin("handler.cplugin", manifest("handler"), handler + fine);
    placePlugin("handler-info.cplugin", manifest("handler-info") + handler, fine);
    placePlugin("gc-info.cplugin", manifest("gc-info") + finalizer, fine);
    // Holds the long call inside main, so loading finishes and the call is made only when the
    // plug-in is run.
    placePlugin("fine.cplugin", manifest("fine"), "function main(t)\n" + backtracking + " return t end");
    const auto started = std::chrono::steady_clock::now();
    plugins::load_plugins(state.get());
    // One bound for the whole load, in which five scripts have to be stopped one after another.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12));
    ASSERT_EQ(state->count(), 1);
    plugins::plugin& p = *state->plugin_list[0];
    EXPECT_EQ(p.bundle_id, "fine");
    // Its main runs the long call: every run is stopped, and the plug-in stays callable.
    for (int run = 0; run < 2; ++run) EXPECT_EQ(plugins::plugin_execute_text(p, "x"), std::nullopt);
    EXPECT_TRUE(p.overran);
}

}  // namespace
}  // namespace tessaly::test
