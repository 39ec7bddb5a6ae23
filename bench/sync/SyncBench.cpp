// The sync's costs against the service fake, 10,000 clips at a time: one push trigger, a
// hash-list sync into an empty store, one pull. Run each alone (peak RSS is per process):
//   bash scripts/with-test-services.sh build/bench/sync_bench --benchmark_filter=Push
#include "capture/HistoryService.h"
#include "core/Hash.h"
#include "platform/Keychain.h"
#include "platform/Queues.h"
#include "platform/Settings.h"
#include "service/ServiceSettings.h"
#include "store/db/DBFetcher.h"
#include "store/db/DBObject.h"
#include "store/db/Database.h"
#include "store/files/ClipFileManager.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/ConfigureManager.h"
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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/resource.h>

namespace {

using namespace tessaly;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr int kClips = 10000;
platform::ManualMainQueue* mainQueue = nullptr;
std::unique_ptr<httplib::Client> control;
double longestDrainMs = 0;

template <class Condition>
void pumpUntil(Condition condition) {
    while (!condition()) {
        const auto start = Clock::now();
        mainQueue->drain();
        longestDrainMs =
            std::max(longestDrainMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

std::size_t requestsTo(const std::string& method, const std::string& path) {
    auto result = control->Get("/_fake/log?device_token=" + deviceToken());
    if (!result) return 0;
    std::size_t count = 0;
    for (const auto& entry : json::parse(result->body))
        if (entry.value("method", "") == method && entry.value("path", "") == path) ++count;
    return count;
}

void peakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void clearHistory() {
    DBObject::inDatabase([](Database& db) { db.executeUpdate("delete from History"); });
}

// One trigger pushes every marked clip, one creation at a time.
void BM_PushMarkedClips(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        clearHistory();
        DBObject::inDatabase([](Database& db) {
            db.executeUpdate("begin");
            for (int i = 0; i < kClips; ++i) {
                const std::string text = "pushed clip " + std::to_string(i);
                db.executeUpdate(
                    "insert into History (content, timeStamp, deviceName, file_hash, type, file_id, file_ready, "
                    "change_timestamp, local_file_ok, file_size, secert, category, favourite) values "
                    "(?, ?, 'bench', ?, 'text_txt+enc', 999, 0, 1, 1, 20, 0, 'history', 0)",
                    {text, 1000 + i, md5String(text)});
            }
            db.executeUpdate("commit");
        });
        const auto selectStart = Clock::now();
        for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(sync::nextMarkedRow(kCategoryHistory));
        state.counters["selection_us"] =
            std::chrono::duration<double, std::micro>(Clock::now() - selectStart).count() / 100;
        const auto before = requestsTo("POST", "/push/");
        state.ResumeTiming();
        HistoryService::sharedInstance().process();
        pumpUntil([] { return !HistoryService::sharedInstance().isBusy(); });
        state.PauseTiming();
        state.counters["requests_per_clip"] =
            static_cast<double>(requestsTo("POST", "/push/") - before) / static_cast<double>(kClips);
        state.ResumeTiming();
    }
    state.counters["clips_per_s"] = benchmark::Counter(kClips, benchmark::Counter::kIsRate);
    peakMemory(state);
}
BENCHMARK(BM_PushMarkedClips)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    control->Post("/_fake/clips/records?device_token=" + deviceToken(),
                  json{{"email", "bench@example.org"}, {"histories", histories}}.dump(), "application/json");
}

// The missing 10,000 in batches of 100, merged on the main thread.
void BM_HashListSyncIntoEmptyStore(benchmark::State& state) {
    serviceHolds(kClips);
    for (auto _ : state) {
        state.PauseTiming();
        clearHistory();
        longestDrainMs = 0;
        const auto before = requestsTo("POST", "/sync/pull/") + requestsTo("POST", "/sync/pull/list/");
        state.ResumeTiming();
        sync::SyncManager::sharedInstance().sync(sync::TypeOfSync::non_fav);
        pumpUntil([] { return !sync::SyncManager::sharedInstance().isSyncingWithType("non_fav"); });
        state.PauseTiming();
        state.counters["requests_per_clip"] =
            static_cast<double>(requestsTo("POST", "/sync/pull/") + requestsTo("POST", "/sync/pull/list/") - before) /
            static_cast<double>(kClips);
        state.counters["longest_main_stall_ms"] = longestDrainMs;
        state.ResumeTiming();
    }
    state.counters["clips_per_s"] = benchmark::Counter(kClips, benchmark::Counter::kIsRate);
    peakMemory(state);
}
BENCHMARK(BM_HashListSyncIntoEmptyStore)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One incremental pull answered with 10,000 histories.
void BM_PullOfTenThousand(benchmark::State& state) {
    serviceHolds(kClips);
    for (auto _ : state) {
        state.PauseTiming();
        clearHistory();
        ClipUserDefaults::removeObjectForKey("lastPullRequestTime");
        state.ResumeTiming();
        bool done = false;
        auto pull = std::make_shared<sync::PullStashwell>();
        pull->request([&](auto, auto, auto) { done = true; });
        pumpUntil([&] { return done; });
    }
    state.counters["clips_per_s"] = benchmark::Counter(kClips, benchmark::Counter::kIsRate);
    peakMemory(state);
}
BENCHMARK(BM_PullOfTenThousand)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::optional<service::ServiceSettings> runSettings() {
    const char* path = std::getenv("TESSALY_TEST_SERVICE_JSON");
    if (!path) return std::nullopt;
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    service::SettingsFault fault;
    return service::parseServiceSettings(text.str(), path, fault);
}

}  // namespace

int main(int argc, char** argv) {
    auto settings = runSettings();
    if (!settings) {
        std::fprintf(stderr, "sync_bench: run it inside scripts/with-test-services.sh\n");
        return 1;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-sync-bench-XXXXXX").string();
    const std::filesystem::path home = mkdtemp(pattern.data());
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    platform::Keychain::install(platform::makeMemoryKeychain(true));
    platform::SettingsStore::install(platform::makeMemorySettingsStore());
    auto queue = std::make_unique<platform::ManualMainQueue>();
    mainQueue = queue.get();
    platform::MainQueue::install(std::move(queue));
    DBFetcher::sharedInstance();
    connectVaultToStore();
    control = std::make_unique<httplib::Client>(settings->baseUrl);
    service::ServiceConfig::install(std::move(settings));

    const std::string token = "bench-sync-token";
    platform::Keychain::shared().write("velmora.login", "loginUserToken", toBytes(token));
    ClipUserDefaults::setString("loginUserId", "88");
    ConfigureManager::install(std::make_unique<ConfigureManager>());
    ConfigureManager::sharedInstance().setMaxHistoryCount(kClips);
    ZeroManager::install(std::make_unique<ZeroManager>());
    const auto keyDict = ZeroManager::sharedInstance().generateKey("2468");
    ZeroManager::sharedInstance().makeKeyAvailable();
    mainQueue->drain();
    control->Post("/_fake/accounts?device_token=" + deviceToken(),
                  json{{"email", "bench@example.org"},
                       {"password", "pw"},
                       {"user_id", 88},
                       {"token", token},
                       {"key_dict", keyDict.value_or(json::object())}}
                      .dump(),
                  "application/json");
    sync::installHistoryPushStep();
    sync::FileService::install([] {});

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
