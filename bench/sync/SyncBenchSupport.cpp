/*
 * Builds the process the sync benchmarks run in and measures the load they put on its main queue.
 * setUpSyncBench puts in-memory platform services in place, makes the stores on top of them and
 * registers a logged-in account with the fake service. It has to succeed before control(),
 * controlGet or pumpUntil is used, because they go through pointers it sets. A benchmark then
 * starts its work, lets pumpUntil run the queued blocks on the calling thread and reads the
 * totals, which add up in one process-wide object until resetMainQueueCost clears them.
 */
#include "bench/sync/SyncBenchSupport.h"

#include "platform/Keychain.h"
#include "platform/Queues.h"
#include "platform/Settings.h"
#include "service/ServiceSettings.h"
#include "store/db/DBFetcher.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/DeviceToken.h"
#include "vault/ZeroManager.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <sys/resource.h>

namespace tessaly::bench {
namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

// No lock guards these totals: the thread that drains the queue writes them, so read and reset
// them there.
MainQueueCost cost;

// The manual main queue, each block timed.
class TimedMainQueue : public platform::MainQueue {
public:
    void async(platform::Block block) override {
        // The clock starts when the block runs, so time spent waiting in the queue is not counted.
        // Blocks of 2 ms and 5 ms give busyMs 7, longestBlockMs 5 and blocks 2.
        queue_.async([block = std::move(block)] {
            const auto start = Clock::now();
            block();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            cost.busyMs += ms;
            cost.longestBlockMs = std::max(cost.longestBlockMs, ms);
            ++cost.blocks;
        });
    }
    bool isCurrent() const override { return queue_.isCurrent(); }
    std::size_t drain() { return queue_.drain(); }

private:
    platform::ManualMainQueue queue_;
};

// Not owned: platform::MainQueue receives the queue at install, and this pointer is kept to reach
// drain().
TimedMainQueue* mainQueue = nullptr;
std::unique_ptr<httplib::Client> controlClient;

std::optional<service::ServiceSettings> runSettings() {
    const char* path = std::getenv("TESSALY_TEST_SERVICE_JSON");
    if (!path) return std::nullopt;
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    // The fault goes no further, so a refused file ends in the same message as an unset variable.
    service::SettingsFault fault;
    return service::parseServiceSettings(text.str(), path, fault);
}

}  // namespace

std::optional<SyncBenchWorld> setUpSyncBench(const char* program, int maxHistoryCount) {
    auto settings = runSettings();
    if (!settings) {
        std::fprintf(stderr, "%s: run it inside scripts/with-test-services.sh\n", program);
        return std::nullopt;
    }
    // mkdtemp overwrites the six X in place, hence the writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-sync-bench-XXXXXX").string();
    SyncBenchWorld world{mkdtemp(pattern.data()), "bench@example.org"};
    // Both variables are set before the stores are made, so that paths derived from them fall
    // inside the temporary directory.
    setenv("HOME", world.home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (world.home / ".config").c_str(), 1);
    platform::Keychain::install(platform::makeMemoryKeychain(true));
    platform::SettingsStore::install(platform::makeMemorySettingsStore());
    auto queue = std::make_unique<TimedMainQueue>();
    mainQueue = queue.get();
    platform::MainQueue::install(std::move(queue));
    DBFetcher::sharedInstance();
    connectVaultToStore();
    // Reads baseUrl before the next line moves the settings away.
    controlClient = std::make_unique<httplib::Client>(settings->baseUrl);
    service::ServiceConfig::install(std::move(settings));

    const std::string token = "bench-sync-token";
    // The account posted below repeats this token and user id 88, so client and fake agree on the
    // login.
    platform::Keychain::shared().write("velmora.login", "loginUserToken", toBytes(token));
    ClipUserDefaults::setString("loginUserId", "88");
    ConfigureManager::install(std::make_unique<ConfigureManager>());
    ConfigureManager::sharedInstance().setMaxHistoryCount(maxHistoryCount);
    ZeroManager::install(std::make_unique<ZeroManager>());
    const auto keyDict = ZeroManager::sharedInstance().generateKey("2468");
    ZeroManager::sharedInstance().makeKeyAvailable();
    // Runs what the setup queued, so the first pumpUntil does not; its cost stays in the totals
    // until they are reset.
    mainQueue->drain();
    controlClient->Post("/_fake/accounts?device_token=" + deviceToken(),
                        json{{"email", world.email},
                             {"password", "pw"},
                             {"user_id", 88},
                             {"token", token},
                             {"key_dict", keyDict.value_or(json::object())}}
                            .dump(),
                        "application/json");
    return world;
}

void tearDownSyncBench(const SyncBenchWorld& world) {
    std::error_code ignored;
    std::filesystem::remove_all(world.home, ignored);
}

httplib::Client& control() { return *controlClient; }

// A failed request gives null and an unparsable body a discarded value, neither of which throws;
// requestsTo counts both as 0.
json controlGet(const std::string& path) {
    auto result = controlClient->Get(path + "?device_token=" + deviceToken());
    if (!result) return json();
    return json::parse(result->body, nullptr, false);
}

std::size_t requestsTo(const std::string& method, const std::string& path) {
    const json log = controlGet("/_fake/log");
    if (!log.is_array()) return 0;
    std::size_t count = 0;
    for (const auto& entry : log)
        if (entry.value("method", "") == method && entry.value("path", "") == path) ++count;
    return count;
}

MainQueueCost& mainQueueCost() { return cost; }

void resetMainQueueCost() { cost = {}; }

// The condition is tested before the deadline, so one that already holds succeeds even with a zero
// limit. A drain is not interrupted, so a long one can overrun the limit.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        const auto start = Clock::now();
        if (mainQueue->drain() > 0)
            cost.longestDrainMs =
                std::max(cost.longestDrainMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // Gives other threads time to queue more blocks without spinning on an empty queue.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

void peakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in kilobytes: 204800 becomes 200.
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace tessaly::bench
