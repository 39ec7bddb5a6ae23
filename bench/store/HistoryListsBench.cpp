// The history statements that run after every capture or deletion (the status menu's lists, the
// search panel's count and first row) and the upload loop's selections, on a clip history of
// TESSALY_BENCH_CLIPS clips (1000, 10000 or 100000; realistic corpus), each the median of
// repeated runs. TESSALY_BENCH_SETUP runs its statements on the connection first (a cache size).
#include "BenchCorpus.h"
#include "store/db/DBFetcher.h"
#include "store/history/DBKeeper.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using namespace tessaly;

void measure(benchmark::State& state, const std::function<void()>& work) {
    for (auto _ : state) work();
}

}  // namespace

int main(int argc, char** argv) {
    const char* clipsValue = std::getenv("TESSALY_BENCH_CLIPS");
    const std::size_t clips = clipsValue ? std::strtoull(clipsValue, nullptr, 10) : 10'000;
    spdlog::set_level(spdlog::level::warn);
    bench::useCachedDataFolder(bench::Corpus::Realistic, clips);
    spdlog::set_level(spdlog::level::off);
    DBFetcher::sharedInstance();
    if (const char* setUp = std::getenv("TESSALY_BENCH_SETUP")) {
        DBObject::inDatabase([&](Database& db) { db.executeStatements(setUp); });
    }
    const std::string prefix = std::to_string(clips) + "/";
    const std::pair<const char*, std::function<void()>> statements[] = {
        {"favourites_200",
         [] { benchmark::DoNotOptimize(DBKeeper::getAllHistoryAtCategory(kCategoryFavourite, 200)); }},
        {"history_30", [] { benchmark::DoNotOptimize(DBKeeper::getAllHistory()); }},
        {"count_history", [] { benchmark::DoNotOptimize(DBKeeper::listHistoryCount(false)); }},
        {"count_favourites", [] { benchmark::DoNotOptimize(DBKeeper::listHistoryCount(true)); }},
        {"first_row", [] { benchmark::DoNotOptimize(DBKeeper::getHistoriesWithLine(0, false)); }},
        {"first_row_favourites", [] { benchmark::DoNotOptimize(DBKeeper::getHistoriesWithLine(0, true)); }},
        {"unprocessed_history", [] { benchmark::DoNotOptimize(DBKeeper::getUnProcessHistory()); }},
        {"unprocessed_favourite", [] { benchmark::DoNotOptimize(DBKeeper::getUnProcessFavourite()); }},
        {"file_process", [] { benchmark::DoNotOptimize(DBKeeper::getFileProcessHistory()); }},
        {"is_latest", [] { benchmark::DoNotOptimize(DBKeeper::isLatestClip(std::string(32, 'a'))); }},
    };
    for (const auto& [label, work] : statements) {
        benchmark::RegisterBenchmark((prefix + label).c_str(), measure, work)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.3)
            ->ReportAggregatesOnly(true)
            ->Repetitions(3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
