// Round trips to the service fake, signing the largest clip, and the push channel's costs on
// the GUI thread. Run inside scripts/with-test-services.sh (the fake and the broker):
//   bash scripts/with-test-services.sh build/bench/service_bench
#include "core/Hash.h"
#include "core/Notifications.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "platform/Settings.h"
#include "service/IfaceManager.h"
#include "service/ServiceSettings.h"
#include "service/endpoints/CheckUpdateRequestManager.h"
#include "service/endpoints/ResetPasswordCalls.h"
#include "service/push/MqttManager.h"
#include "service/push/PushMessageHandler.h"
#include "store/db/DBFetcher.h"
#include "store/db/DBObject.h"
#include "store/db/Database.h"
#include "store/files/ClipFileManager.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/ConfigureManager.h"
#include "vault/ZeroManager.h"

#include <benchmark/benchmark.h>
#include <mosquitto.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

extern char** environ;

namespace {

using namespace tessaly;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

// Borrowed pointer: main hands the queue itself to MainQueue::install and keeps only this, so that
// pumpUntil can drain it. It is set before the first benchmark runs.
platform::ManualMainQueue* mainQueue = nullptr;

// Plays the part of the GUI event loop: work posted to the main queue runs here, on the calling
// thread, between two looks at the condition. It returns only once the condition holds, so the
// caller must already have started what will make it true.
template <class Condition>
void pumpUntil(Condition condition) {
    while (!condition()) {
        mainQueue->drain();
        // The pause keeps the wait from taking a whole core, and it is also the grain of the
        // measured latencies: a reply can sit for about this long before it is seen.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// Gives nothing when the variable is unset. A file that cannot be opened reaches the parser as
// empty text, and the details left in the fault are dropped.
std::optional<service::ServiceSettings> runSettings() {
    const char* path = std::getenv("TESSALY_TEST_SERVICE_JSON");
    if (!path) return std::nullopt;
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    service::SettingsFault fault;
    return service::parseServiceSettings(text.str(), path, fault);
}

// Sorts the caller's samples in place, so their order in time is lost. With 500 samples the median
// is element 250 and the 99th percentile element 495; without samples no counter is set.
void setLatencyCounters(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_JsonGetRoundTrip(benchmark::State& state) {
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        bool done = false;
        // The callback writes to a local of this iteration, so the iteration must not end before
        // it has run; the wait below sees to that. The result is ignored, and a failed request
        // ends the wait too.
        std::make_shared<service::CheckUpdateRequestManager>()->request([&](auto, int, auto) { done = true; });
        pumpUntil([&] { return done; });
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    setLatencyCounters(state, micros);
}
// The fixed count gives the percentiles enough samples. Real time is needed because the thread
// sleeps while it waits, and CPU time would leave that out.
BENCHMARK(BM_JsonGetRoundTrip)->Iterations(500)->UseRealTime();

void BM_RemoteCallRoundTrip(benchmark::State& state) {
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        bool done = false;
        // The callback is spelled out as a std::function with the response type, and it ignores
        // both arguments: what counts is that an answer came, not what it says.
        service::IfaceManager::sharedInstance().request<RequestResetPasswordResponse>(
            service::makeResetPasswordRequest("nobody@example.org"),
            std::function<void(std::optional<RequestResetPasswordResponse>, int)>([&](auto, int) { done = true; }));
        pumpUntil([&] { return done; });
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    setLatencyCounters(state, micros);
}
BENCHMARK(BM_RemoteCallRoundTrip)->Iterations(500)->UseRealTime();

void BM_SignLargestClip(benchmark::State& state) {
    // 15 x 1,048,576 bytes, filled once outside the loop so that only the signing is timed.
    const Bytes body(15'728'640, 0x5a);
    for (auto _ : state) benchmark::DoNotOptimize(ZeroManager::sign(1700000000000, body));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_SignLargestClip)->Unit(benchmark::kMillisecond);

// Adds clips named "clip 0", "clip 1" and so on, all with the same time. Repeated calls make the
// same texts and hashes, and BM_PublishToDataChanged relies on "clip 0" being among them.
void insertClips(int count, std::int64_t time) {
    DBObject::inDatabase([&](Database& db) {
        // One transaction for all rows, so that SQLite does not commit after each insert.
        db.executeUpdate("begin");
        for (int i = 0; i < count; ++i) {
            const std::string text = "clip " + std::to_string(i);
            db.executeUpdate(
                "insert into History (content, timeStamp, file_hash, type, category, favourite, local_file_ok) "
                "values (?, ?, ?, 'text_txt', 'history', 0, 1)",
                {text, time, md5String(text)});
        }
        db.executeUpdate("commit");
    });
    // The texts are stored in a second pass, after the database work is over, under the same
    // hashes as the rows.
    for (int i = 0; i < count; ++i) {
        const std::string text = "clip " + std::to_string(i);
        ClipFileManager::sharedInstance().saveString(text, md5String(text));
    }
}

// The handler's time on the GUI thread for one "history_clear" over the given number of clips.
void BM_HistoryClearOnGuiThread(benchmark::State& state) {
    const auto userId = ConfigureManager::sharedInstance().loginUserId().value_or("");
    // The message names another device as its sender, and its time of 2000 lies after the 1000
    // given to the inserted clips, so the clear covers them all.
    const std::string payload =
        json{{"protocol", "history_clear"}, {"data", {{"device_token", "other"}, {"timestamp", 2000}}}}.dump();
    for (auto _ : state) {
        state.PauseTiming();
        // Filling the store takes far more steps than the one call under test, so it happens with
        // the clock stopped.
        insertClips(static_cast<int>(state.range(0)), 1000);
        state.ResumeTiming();
        service::PushMessageHandler::sharedInstance().handle("user_id_" + userId, payload);
    }
}
BENCHMARK(BM_HistoryClearOnGuiThread)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Stands for the other device: a client with its own network thread, separate from the channel
// being measured.
struct Publisher {
    mosquitto* client;
    explicit Publisher(const service::ServiceSettings& settings) {
        client = mosquitto_new("bench-publisher", true, nullptr);
        mosquitto_username_pw_set(client, "pubclient", settings.brokerPassword.c_str());
        mosquitto_connect(client, "127.0.0.1", settings.brokerPort, 60);
        mosquitto_loop_start(client);
    }
    ~Publisher() {
        // The order matters: the disconnect lets the network thread finish, the unforced stop then
        // waits for it, and only after that may the client be freed.
        mosquitto_disconnect(client);
        mosquitto_loop_stop(client, false);
        mosquitto_destroy(client);
    }
    void publish(const std::string& topic, const std::string& payload) {
        // Quality of service 1 makes the broker acknowledge the message. It is not retained, so a
        // later subscriber does not receive an old one.
        mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
    }
};

// From a publish by another device to DATA_CHANGED on the GUI thread (a known clip's upload).
void BM_PublishToDataChanged(benchmark::State& state) {
    const auto settings = service::ServiceConfig::current();
    service::MqttManager channel(service::PushMessageHandler::sharedInstance());
    channel.connect();
    pumpUntil([&] { return channel.subscribedTopic().has_value(); });
    Publisher publisher(*settings);
    insertClips(1, 5);
    std::atomic<int> changes{0};
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(kDataChangedNotification,
                                                                                 [&](const auto&) { ++changes; });
    const std::string payload =
        json{{"protocol", "history_push_put"},
             {"data", {{"device_token", "other"}, {"file_hash", md5String("clip 0")}, {"history_id", 1}}}}
            .dump();
    std::vector<double> micros;
    for (auto _ : state) {
        const int before = changes;
        const auto start = Clock::now();
        publisher.publish(*channel.subscribedTopic(), payload);
        pumpUntil([&] { return changes > before; });
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    setLatencyCounters(state, micros);
    channel.close();
}
BENCHMARK(BM_PublishToDataChanged)->Iterations(200)->UseRealTime();

// From a broker's restart to the channel subscribed again (the library reconnects every second).
void BM_ResubscribeAfterBrokerRestart(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / ("tessaly-bench-broker-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // A port from 20000 to 39999 taken from the process id, so that runs side by side rarely meet:
    // process 12345 gets 32345.
    const int port = 20000 + static_cast<int>(getpid() % 20000);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the broker reads it.
    std::ofstream(folder / "mosquitto.conf") << "listener " << port << " 127.0.0.1\nallow_anonymous true\n"
                                             << "persistence false\nuser root\n";
    const std::string config = (folder / "mosquitto.conf").string();
    auto start = [&] {
        pid_t pid = -1;
        char* argv[] = {const_cast<char*>("mosquitto"), const_cast<char*>("-c"), const_cast<char*>(config.c_str()),
                        nullptr};
        posix_spawnp(&pid, "mosquitto", nullptr, nullptr, argv, environ);
        return pid;
    };
    auto settings = *service::ServiceConfig::current();
    const auto saved = settings;
    settings.brokerPort = port;
    // Installed before the channel is made and connects. The saved settings go back at the end,
    // for benchmarks that run later.
    service::ServiceConfig::install(settings);
    pid_t broker = start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    service::MqttManager channel(service::PushMessageHandler::sharedInstance());
    channel.connect();
    pumpUntil([&] { return channel.subscribedTopic().has_value(); });
    for (auto _ : state) {
        state.PauseTiming();
        kill(broker, SIGKILL);
        // Reaps the killed broker, so that it is gone and its port released before the next one
        // starts.
        waitpid(broker, nullptr, 0);
        // Without this wait the channel could still report its old topic, and the timed wait below
        // would end at once.
        pumpUntil([&] { return !channel.subscribedTopic().has_value(); });
        // The clock runs from before the spawn, so the result includes the broker's own start as
        // well as the reconnect.
        state.ResumeTiming();
        broker = start();
        pumpUntil([&] { return channel.subscribedTopic().has_value(); });
    }
    channel.close();
    kill(broker, SIGKILL);
    waitpid(broker, nullptr, 0);
    service::ServiceConfig::install(saved);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ResubscribeAfterBrokerRestart)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    auto settings = runSettings();
    if (!settings) {
        std::fprintf(stderr, "service_bench: run it inside scripts/with-test-services.sh\n");
        return 1;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-service-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, hence the writable string.
    const std::filesystem::path home = mkdtemp(pattern.data());
    // Both variables are changed before the first use of the database below, so the run stays out
    // of the user's real data.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    platform::Keychain::install(platform::makeMemoryKeychain(true));
    platform::SettingsStore::install(platform::makeMemorySettingsStore());
    auto queue = std::make_unique<platform::ManualMainQueue>();
    // Taken before the move, after which the unique_ptr is empty.
    mainQueue = queue.get();
    platform::MainQueue::install(std::move(queue));
    DBFetcher::sharedInstance();
    // The token and the user id are stored before ConfigureManager is made, so they are there
    // whenever it reads them.
    platform::Keychain::shared().write("velmora.login", "loginUserToken", toBytes("bench-token"));
    ClipUserDefaults::setString("loginUserId", "77");
    ConfigureManager::install(std::make_unique<ConfigureManager>());
    service::ServiceConfig::install(std::move(settings));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // With the error code a failed removal does not throw, and the finished run still returns 0.
    std::filesystem::remove_all(home, ignored);
    return 0;
}
