// The sync's costs against the service fake, 10,000 clips at a time: one push trigger, a
// hash-list sync into an empty store, one pull. Run each alone (peak RSS is per process):
//   bash scripts/with-test-services.sh build/bench/sync_bench --benchmark_filter=Push
#include "bench/sync/SyncBenchSupport.h"
#include "capture/HistoryService.h"
#include "core/Hash.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "service/push/PushMessageHandler.h"
#include "store/db/DBObject.h"
#include "store/db/Database.h"
#include "store/files/ClipFileManager.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/DeviceToken.h"
#include "sync/FileService.h"
#include "sync/PullStashwell.h"
#include "sync/PushLoops.h"
#include "sync/PushSelection.h"
#include "sync/SyncManager.h"
#include "vault/ZeroManager.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace {

using namespace tessaly;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;
using bench::control;
using bench::mainQueueCost;
using bench::peakMemory;
using bench::pumpUntil;
using bench::requestsTo;
using bench::resetMainQueueCost;

// Also passed to setUpSyncBench as the history count limit, and multiplied by ten for the larger
// runs below.
constexpr int kClips = 10000;

// Empties only the local table. What the service fake holds and the content files on disk stay,
// which is why serviceHolds can fill the fake once, before the loop.
void clearHistory() {
    DBObject::inDatabase([](Database& db) { db.executeUpdate("delete from History"); });
}

// One trigger pushes every marked clip, one creation at a time.
void BM_PushMarkedClips(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        clearHistory();
        DBObject::inDatabase([](Database& db) {
            // One transaction around all the inserts; otherwise SQLite would commit each row on
            // its own and the untimed setup would take far longer.
            db.executeUpdate("begin");
            for (int i = 0; i < kClips; ++i) {
                const std::string text = "pushed clip " + std::to_string(i);
                // Row 3 gets the content "pushed clip 3", timeStamp 1003 and the MD5 of that text
                // as file_hash. change_timestamp is 1 and file_ready 0 here, the reverse of the
                // settled rows in BM_PushChannelClear.
                db.executeUpdate(
                    "insert into History (content, timeStamp, deviceName, file_hash, type, file_id, file_ready, "
                    "change_timestamp, local_file_ok, file_size, secert, category, favourite) values "
                    "(?, ?, 'bench', ?, 'text_txt+enc', 999, 0, 1, 1, 20, 0, 'history', 0)",
                    {text, 1000 + i, md5String(text)});
            }
            db.executeUpdate("commit");
        });
        const auto selectStart = Clock::now();
        // Runs while the timer is paused and before anything is pushed, so each of the 100 calls
        // selects from the full table. The total is divided by 100 to give the mean of one call,
        // and DoNotOptimize keeps the unused result from being optimized away.
        for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(sync::nextMarkedRow(kCategoryHistory));
        state.counters["selection_us"] =
            std::chrono::duration<double, std::micro>(Clock::now() - selectStart).count() / 100;
        // The count is read before the trigger and subtracted afterwards, so earlier requests
        // don't enter the ratio: 10,000 new requests for 10,000 clips give 1.0.
        const auto before = requestsTo("POST", "/push/");
        state.ResumeTiming();
        HistoryService::sharedInstance().process();
        pumpUntil([] { return !HistoryService::sharedInstance().isBusy(); });
        state.PauseTiming();
        state.counters["requests_per_clip"] =
            static_cast<double>(requestsTo("POST", "/push/") - before) / static_cast<double>(kClips);
        state.ResumeTiming();
    }
    // kIsRate divides by the elapsed time, so 10,000 clips in 4 s show as 2,500. The value covers
    // one iteration's clips and holds because Iterations(1) is set; more iterations would need it
    // multiplied.
    state.counters["clips_per_s"] = benchmark::Counter(kClips, benchmark::Counter::kIsRate);
    peakMemory(state);
}
// Real time is used because the work is largely waiting for answers from the service, which CPU
// time would leave out.
BENCHMARK(BM_PushMarkedClips)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Needs the vault key loaded, since each content is encrypted under it and carries its key_hash.
// file_hash is taken from the plain text, not from the encrypted content.
void serviceHolds(int count) {
    json histories = json::array();
    for (int i = 0; i < count; ++i) {
        const std::string name = "service clip " + std::to_string(i);
        histories.push_back({{"file_hash", md5String(name)},
                             {"content", ZeroManager::sharedInstance().encryptDataToBase64String(name).value_or("")},
                             {"key_hash", ZeroManager::sharedInstance().currentKeyHash().value_or("")},
                             {"type", "text_txt+enc"},
                             {"timestamp", 5000 + i},
                             {"device_name", "other"}});
    }
    control().Post("/_fake/clips/records?device_token=" + deviceToken(),
                   json{{"email", "bench@example.org"}, {"histories", histories}}.dump(), "application/json");
}

// The missing 10,000 (or 100,000) in batches of 100, merged on the main thread.
void BM_HashListSyncIntoEmptyStore(benchmark::State& state) {
    const int clips = static_cast<int>(state.range(0));
    serviceHolds(clips);
    for (auto _ : state) {
        state.PauseTiming();
        clearHistory();
        // Reset after clearHistory and just before the timer resumes, so that the cost covers this
        // sync alone.
        resetMainQueueCost();
        // Both routes are added up, the hash list and the batches. At one request a batch, 10,000
        // clips in batches of 100 add 0.01 to the requests per clip.
        const auto before = requestsTo("POST", "/sync/pull/") + requestsTo("POST", "/sync/pull/list/");
        state.ResumeTiming();
        sync::SyncManager::sharedInstance().sync(sync::TypeOfSync::non_fav);
        // The string must name the same kind of sync as the enum value passed above, or the wait
        // would watch another one.
        pumpUntil([] { return !sync::SyncManager::sharedInstance().isSyncingWithType("non_fav"); });
        state.PauseTiming();
        state.counters["requests_per_clip"] =
            static_cast<double>(requestsTo("POST", "/sync/pull/") + requestsTo("POST", "/sync/pull/list/") - before) /
            static_cast<double>(clips);
        // The stall is the longest drain, not the longest block: blocks of 3, 5 and 2 ms run back
        // to back count as a stall of 10 ms but a longest block of 5 ms.
        state.counters["longest_main_stall_ms"] = mainQueueCost().longestDrainMs;
        state.counters["longest_main_block_ms"] = mainQueueCost().longestBlockMs;
        state.counters["main_busy_ms"] = mainQueueCost().busyMs;
        state.ResumeTiming();
    }
    state.counters["clips_per_s"] = benchmark::Counter(clips, benchmark::Counter::kIsRate);
    peakMemory(state);
}
// Both sizes run in one process unless filtered, and the peak never falls, so the second run's
// peak_rss_mb includes the first's.
BENCHMARK(BM_HashListSyncIntoEmptyStore)
    ->Arg(kClips)
    ->Arg(10 * kClips)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One incremental pull answered with 10,000 histories.
void BM_PullOfTenThousand(benchmark::State& state) {
    serviceHolds(kClips);
    for (auto _ : state) {
        state.PauseTiming();
        clearHistory();
        // Removed so that a time stored by an earlier pull can't affect this one.
        ClipUserDefaults::removeObjectForKey("lastPullRequestTime");
        state.ResumeTiming();
        bool done = false;
        auto pull = std::make_shared<sync::PullStashwell>();
        // The callback writes to the local `done` by reference, so the wait has to stay in the
        // same scope.
        pull->request([&](auto, auto, auto) { done = true; });
        pumpUntil([&] { return done; });
    }
    state.counters["clips_per_s"] = benchmark::Counter(kClips, benchmark::Counter::kIsRate);
    peakMemory(state);
}
BENCHMARK(BM_PullOfTenThousand)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Another device cleared the history: "history_clear" from the push channel over 10,000 and
// 100,000 clips with their content files, delivered as the channel delivers it (from a main-queue
// block). longest_main_block_ms is the GUI thread's longest freeze.
void BM_PushChannelClear(benchmark::State& state) {
    const auto count = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        clearHistory();
        DBObject::inDatabase([&](Database& db) {
            db.executeUpdate("begin");
            for (std::int64_t i = 0; i < count; ++i) {
                const std::string text = "cleared clip " + std::to_string(i);
                db.executeUpdate(
                    "insert into History (content, timeStamp, deviceName, file_hash, type, file_id, file_ready, "
                    "change_timestamp, local_file_ok, file_size, secert, category, favourite) values "
                    "(?, ?, 'bench', ?, 'text_txt+enc', 999, 1, 0, 1, 20, 0, 'history', 0)",
                    {text, 1000 + i, md5String(text)});
            }
            db.executeUpdate("commit");
        });
        // Builds the same texts as the insert loop, so each file is saved under the hash its row
        // holds. The two loops must change together.
        for (std::int64_t i = 0; i < count; ++i) {
            const std::string text = "cleared clip " + std::to_string(i);
            ClipFileManager::sharedInstance().saveString(text, md5String(text));
        }
        bool cleared = false;
        // Registered before the message is queued, so the notification can't be missed. The
        // handler refers to the local `cleared` and is therefore removed before the iteration
        // ends.
        const auto observer = platform::NotificationCenter::defaultCenter().addObserver(
            kHistoryDeleteNotification, [&](const platform::Notification&) { cleared = true; });
        // The timestamp lies above each row's timeStamp, the highest being 100,999 in the larger
        // run.
        const json message = {{"protocol", "history_clear"},
                              {"data", {{"device_token", "another device"}, {"timestamp", 1'000'000'000'000}}}};
        resetMainQueueCost();
        state.ResumeTiming();
        // Queued rather than called directly, because mainQueueCost counts only time spent inside
        // main-queue blocks. The block owns its copy of the payload.
        platform::MainQueue::shared().async([payload = message.dump()] {
            service::PushMessageHandler::sharedInstance().handleInTurn("user_id_88", payload);
        });
        pumpUntil([&] { return cleared; });
        state.PauseTiming();
        platform::NotificationCenter::defaultCenter().removeObserver(observer);
        state.counters["longest_main_block_ms"] = mainQueueCost().longestBlockMs;
        state.counters["main_busy_ms"] = mainQueueCost().busyMs;
        state.ResumeTiming();
    }
    peakMemory(state);
}
BENCHMARK(BM_PushChannelClear)
    ->Arg(kClips)
    ->Arg(10 * kClips)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Comes before everything else: the benchmarks need its database, login and vault key.
    const auto world = bench::setUpSyncBench("sync_bench", kClips);
    if (!world) return 1;
    sync::installHistoryPushStep();
    // The trigger does nothing here, so it starts no content-file transfers that would mix into
    // these timings.
    sync::FileService::install([] {});

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::tearDownSyncBench(*world);
    return 0;
}
