// processText through the manager's queue and the runtime call alone (identity plug-in), loading
// 100 plug-ins, the built-in trim plug-in on a long line, and the share endpoint's throughput on
// loopback.
#include "platform/Queues.h"
#include "platform/Settings.h"
#include "plugins/DeriVirServer.h"
#include "plugins/PluginManager.h"
#include "plugins/runtime/ClipPluginRuntime.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tessaly;

// mkdtemp replaces the X's in place, so it needs the writable buffer that data() of a non-const
// string gives. The pointer it returns points into that string, and the path is built from it
// before the string is destroyed.
fs::path makeFolder() {
    std::string pattern = (fs::temp_directory_path() / "tessaly-bench-XXXXXX").string();
    return ::mkdtemp(pattern.data());
}

// Both streams are temporaries, closed at the end of their statements, so the files are complete
// before a loader reads them. The id goes into a quoted Lua string as it is, so it must hold no
// quote or backslash.
void placePlugin(const fs::path& folder, const std::string& id) {
    fs::create_directories(folder);
    std::ofstream(folder / "info.lua") << "plugin_name = 'n'\nplugin_bundle_id = '" << id << "'\n";
    std::ofstream(folder / "main.lua") << "function main(t) return t end";
}

void BM_ProcessTextThroughQueue(benchmark::State& state) {
    const fs::path home = makeFolder();
    placePlugin(home / "plugins" / "i.cplugin", "identity");
    auto settings = platform::makeMemorySettingsStore();
    platform::ManualMainQueue mainQueue;
    PluginManager manager({(home / "plugins").string(), (home / "builtin").string(), (home / "tmp").string()},
                          *settings, mainQueue);
    // at() throws when the plug-in did not load, so a failed set-up cannot be timed as a fast run.
    // The key is the plugin_bundle_id from info.lua, not the folder's name.
    const PluginObject plugin = manager.listPlugins().at("identity");
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(manager.processText(text, plugin));
    state.SetBytesProcessed(state.iterations() * state.range(0));
    fs::remove_all(home);
}
BENCHMARK(BM_ProcessTextThroughQueue)->Arg(100)->Arg(4096)->Arg(1 << 20);

// The runtime call alone (the budget's count hook is installed for every call).
void BM_ExecuteText(benchmark::State& state) {
    const fs::path home = makeFolder();
    placePlugin(home / "plugins" / "i.cplugin", "identity");
    auto runtime = plugins::new_clip_state();
    plugins::init_with_path((home / "plugins").string(), (home / "tmp").string(), *runtime);
    plugins::load_plugins(runtime.get());
    // Only one plug-in was placed, so it is at index 0. The runtime owns it and must outlive the
    // loop.
    plugins::plugin& p = *runtime->plugin_list.at(0);
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(plugins::plugin_execute_text(p, text));
    fs::remove_all(home);
}
BENCHMARK(BM_ExecuteText)->Arg(100)->Arg(4096)->Arg(1 << 20);

void BM_Load100Plugins(benchmark::State& state) {
    const fs::path home = makeFolder();
    for (int i = 0; i < 100; ++i) {
        const std::string number = std::to_string(i);
        std::string folder = "p";
        folder += number;
        folder += ".cplugin";
        std::string id = "id";
        id += number;
        placePlugin(home / "plugins" / folder, id);
    }
    // Every round builds a new runtime, and destroying it at the end of the body is timed too, as
    // is the memory count.
    for (auto _ : state) {
        auto runtime = plugins::new_clip_state();
        plugins::init_with_path((home / "plugins").string(), (home / "tmp").string(), *runtime);
        plugins::load_plugins(runtime.get());
        std::size_t bytes = 0;
        // LUA_GCCOUNT gives whole KiB, so a state of 22.7 KiB adds 22 * 1024 = 22,528 bytes.
        for (auto& p : runtime->plugin_list) bytes += static_cast<std::size_t>(lua_gc(p->L, LUA_GCCOUNT, 0)) * 1024;
        state.counters["lua_KiB_total"] = static_cast<double>(bytes) / 1024.0;
    }
    fs::remove_all(home);
}
BENCHMARK(BM_Load100Plugins)->Unit(benchmark::kMillisecond);

// The built-in trim plug-in on a 100 KB line: blanks only (0), and "x", blanks, "y" (1), the line
// a pattern-based trim spent over 30 s on.
void BM_TrimBuiltInLongLine(benchmark::State& state) {
    auto runtime = plugins::new_clip_state();
    plugins::init_with_path(TESSALY_BUILT_IN_PLUGINS, fs::temp_directory_path().string(), *runtime);
    plugins::load_plugins(runtime.get());
    plugins::plugin* trim = nullptr;
    for (auto& record : runtime->plugin_list)
        if (record->bundle_id == "app.tessaly.plugin.trim-lines") trim = record.get();
    if (!trim) {
        state.SkipWithError("no built-in trim plug-in");
        return;
    }
    const std::string blanks(100 * 1024, ' ');
    // With "x" and "y" around them the blanks touch neither end of the line. A search for blanks
    // up to the line's end that starts again at each blank fails at the "y" every time: about
    // 102,400 * 102,400 / 2, or 5 billion steps.
    const std::string text = state.range(0) == 0 ? blanks : "x" + blanks + "y";
    for (auto _ : state) benchmark::DoNotOptimize(plugins::plugin_execute_text(*trim, text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TrimBuiltInLongLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 4 keep-alive clients, 5,000 requests each; p50/p99 in microseconds.
void BM_ShareEndpoint(benchmark::State& state) {
    // The process id spreads runs over ports 47600 to 47899: 1234 gives 47634. Ids that differ by
    // a multiple of 300 share a port.
    const int port = 47600 + static_cast<int>(::getpid() % 300);
    DeriVirServer server(port, DeriVirServer::Checks{[] { return true; }, {}});
    if (!server.run()) {
        state.SkipWithError("port taken");
        return;
    }
    const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
    // The 5,000 requests are for the empty body. With 15 MiB each client sends 5, which is 300 MiB
    // in all.
    const int perThread = state.range(0) > 1000 ? 5 : 5000;
    for (auto _ : state) {
        // Sized before the threads start, and each thread appends only to its own list, so no lock
        // is needed.
        std::vector<std::vector<double>> latencies(4);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                httplib::Client client("127.0.0.1", port);
                client.set_keep_alive(true);
                for (int i = 0; i < perThread; ++i) {
                    const auto started = std::chrono::steady_clock::now();
                    auto answer = client.Post("/share?type=image", body, "application/octet-stream");
                    latencies[static_cast<std::size_t>(t)].push_back(
                        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
                    // Ends the whole process, as a thread that merely stopped would leave fewer
                    // requests than SetItemsProcessed counts.
                    if (!answer || answer->status != 200) std::abort();
                }
            });
        }
        for (auto& thread : threads) thread.join();
        std::vector<double> all;
        for (auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
        std::sort(all.begin(), all.end());
        state.counters["p50_us"] = all[all.size() / 2];
        // 20,000 latencies give index 19,800; with 20 the index is 19, the slowest request.
        state.counters["p99_us"] = all[all.size() * 99 / 100];
        state.counters["requests"] = static_cast<double>(all.size());
    }
    state.SetItemsProcessed(state.iterations() * 4 * perThread);
}
// The requests run on other threads, so wall time is the measure. One iteration already holds all
// the requests.
BENCHMARK(BM_ShareEndpoint)->Arg(0)->Arg(15 << 20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
