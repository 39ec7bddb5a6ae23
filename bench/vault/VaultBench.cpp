// What the vault window's flows cost on the GUI thread: the unlock (the keychain write and the
// re-marking of the clips), the activation's makeKeyAvailable over 10,000 clips, and `state`
// while logged in without a key (a keychain lookup per call). Run it inside
// scripts/with-test-services.sh, so that the keychain is the run's real Secret Service:
//   bash scripts/with-test-services.sh build/bench/vault_bench
#include "core/Hash.h"
#include "platform/Keychain.h"
#include "platform/Queues.h"
#include "platform/Settings.h"
#include "store/db/DBFetcher.h"
#include "store/db/DBObject.h"
#include "store/db/Database.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/ConfigureManager.h"
#include "vault/ZeroManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <unistd.h>

namespace {

using namespace tessaly;

platform::ManualMainQueue* mainQueue = nullptr;
const std::string kUser = std::to_string(800000 + getpid());

void insertClips(int count) {
    DBObject::inDatabase([&](Database& db) {
        db.executeUpdate("delete from History");
        db.executeUpdate("begin");
        for (int i = 0; i < count; ++i) {
            const std::string text = "clip " + std::to_string(i);
            // Every tenth clip was sent under an old key.
            db.executeUpdate(
                "insert into History (content, timeStamp, file_hash, type, category, favourite, local_file_ok, "
                "history_id, key_hash) values (?, ?, ?, 'text_txt', 'history', 0, 1, ?, ?)",
                {text, static_cast<std::int64_t>(1000 + i), md5String(text), std::to_string(i),
                 i % 10 == 0 ? std::optional<std::string>(std::string(64, 'a')) : std::nullopt});
        }
        db.executeUpdate("commit");
    });
}

void forgetKey() {
    ZeroManager::sharedInstance().cleanKeyDatas();
    mainQueue->drain();
}

// decryptKey with the right PIN, as the unlock flow calls it.
void BM_UnlockOnGuiThread(benchmark::State& state) {
    insertClips(10000);
    ZeroManager maker;
    const auto dictionary = maker.generateKey("1357");
    for (auto _ : state) {
        state.PauseTiming();
        forgetKey();
        state.ResumeTiming();
        benchmark::DoNotOptimize(ZeroManager::sharedInstance().decryptKey(std::string("1357"), *dictionary));
    }
    forgetKey();
}
BENCHMARK(BM_UnlockOnGuiThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The activation's answer: the pending pair becomes current and is stored.
void BM_ActivationMakeKeyAvailable(benchmark::State& state) {
    insertClips(10000);
    for (auto _ : state) {
        state.PauseTiming();
        forgetKey();
        ZeroManager::sharedInstance().generateKey("2468");
        state.ResumeTiming();
        ZeroManager::sharedInstance().makeKeyAvailable();
    }
    forgetKey();
}
BENCHMARK(BM_ActivationMakeKeyAvailable)->Unit(benchmark::kMillisecond)->UseRealTime();

// Logged in without a key: every call looks the item up again.
void BM_StateWithoutKey(benchmark::State& state) {
    forgetKey();
    for (auto _ : state) benchmark::DoNotOptimize(ZeroManager::sharedInstance().state());
}
BENCHMARK(BM_StateWithoutKey)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-vault-bench-XXXXXX").string();
    const std::filesystem::path home = mkdtemp(pattern.data());
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    platform::Keychain::install(platform::makeMemoryKeychain(true));
    platform::SettingsStore::install(platform::makeMemorySettingsStore());
    auto queue = std::make_unique<platform::ManualMainQueue>();
    mainQueue = queue.get();
    platform::MainQueue::install(std::move(queue));
    DBFetcher::sharedInstance();
    platform::Keychain::shared().write("velmora.login", "loginUserToken", toBytes("bench-token"));
    ClipUserDefaults::setString("loginUserId", kUser);
    ConfigureManager::install(std::make_unique<ConfigureManager>());
    // From here on the vault key item goes to the Secret Service (or stays in memory without one).
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        auto login = platform::Keychain::shared().read("velmora.login", "loginUserToken");
        platform::Keychain::install(platform::makeSecretServiceKeychain());
        platform::Keychain::shared().write("velmora.login", "loginUserToken", *login);
        ConfigureManager::install(std::make_unique<ConfigureManager>());
    }
    ZeroManager::install(std::make_unique<ZeroManager>());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::Keychain::shared().remove(kVaultKeychainService, "user_" + kUser + "_key");
    platform::Keychain::shared().remove("velmora.login", "loginUserToken");
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
