#pragma once

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tessaly::bench {

// The sync benchmarks' process: a temporary HOME, the in-memory platform with a main queue the
// benchmark drains itself, the clip store, the service of the run's service.json, and a user
// logged in to an account of the fake whose vault key is loaded here. Nothing when the program
// runs outside scripts/with-test-services.sh (then it says so on stderr).
struct SyncBenchWorld {
    std::filesystem::path home;
    std::string email;
};
std::optional<SyncBenchWorld> setUpSyncBench(const char* program, int maxHistoryCount);
void tearDownSyncBench(const SyncBenchWorld& world);

// The fake's unsigned control routes, for this installation's device token.
httplib::Client& control();
nlohmann::json controlGet(const std::string& path);
std::size_t requestsTo(const std::string& method, const std::string& path);

// What the main queue's blocks cost while the benchmark drained it, i.e. how long the GUI thread
// would have been held: the time spent inside blocks, the longest single block, and the longest
// drain (blocks that ran back to back, each queued by the one before).
struct MainQueueCost {
    double busyMs = 0;
    double longestBlockMs = 0;
    double longestDrainMs = 0;
    std::size_t blocks = 0;
};
MainQueueCost& mainQueueCost();
void resetMainQueueCost();

// Drains the main queue until the condition holds; false when the limit passes first.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::minutes(10));

// The process's peak resident memory so far (getrusage), as the counter "peak_rss_mb".
void peakMemory(benchmark::State& state);

}  // namespace tessaly::bench
