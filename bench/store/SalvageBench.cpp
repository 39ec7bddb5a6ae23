// The repair of a clip database whose History root page is damaged, on the cached corpora
// (bench/store/BenchCorpus.h): every row read from the leaf pages into a new database (no
// usable backup, the worst case), with the key check that comes first.
#include "BenchCorpus.h"
#include "platform/InstallSecrets.h"
#include "store/db/CipherPages.h"
#include "store/db/DatabaseQueue.h"
#include "store/db/EmptyClipDatabase.h"
#include "store/db/HistorySalvage.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace tessaly;

fs::path databaseIn(const fs::path& home) { return home / "Library" / "Tessaly" / "clipboard.db"; }

// Runs while the file is still whole, since the damage later hits the very page found here. The
// key is set before the query because the schema can't be read without it; 0 means no entry named
// History. The connection is local, so it is gone before the file is overwritten.
std::int64_t historyRootPage(const fs::path& database, const Bytes& passphrase) {
    std::int64_t root = 0;
    auto queue = DatabaseQueue::open(database.string());
    queue->inDatabase([&](Database& db) {
        db.setKey(passphrase);
        root = db.intForQuery("select rootpage from sqlite_schema where name = 'History'").value_or(0);
    });
    return root;
}

// Pages count from 1 and are taken as 4096 bytes: page 3 starts at byte 8192, so bytes 10192 to
// 10255 are overwritten. Opening for both reading and writing keeps the rest of the file and its
// length.
void damagePage(const fs::path& database, std::int64_t page) {
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((page - 1) * 4096 + 2000);
    file.write(std::string(64, '\x5a').data(), 64);
}

void BM_SalvageDamagedRoot(benchmark::State& state) {
    // Set here because BENCHMARK_MAIN supplies main, leaving no place for it there.
    spdlog::set_level(spdlog::level::warn);
    const auto corpus = state.range(0) == 0 ? bench::Corpus::WordSoup : bench::Corpus::Realistic;
    const fs::path home = bench::useCopyOfDataFolder(corpus, static_cast<std::size_t>(state.range(1)));
    // HOME has just moved to the copy, so the reset must come before the passphrase is asked for.
    platform::InstallSecrets::resetForTesting();
    const Bytes passphrase = platform::InstallSecrets::databasePassphrase(platform::InstallSecrets::IfMissing::Refuse);
    const fs::path database = databaseIn(home);
    const std::int64_t root = historyRootPage(database, passphrase);
    // Done once, outside the loop: each iteration salvages the same damaged file.
    damagePage(database, root);
    const fs::path restored = home / "restored.db";
    std::size_t salvaged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Clears the previous iteration's result, untimed; on the first pass there is no file and
        // remove just returns false.
        fs::remove(restored);
        state.ResumeTiming();
        benchmark::DoNotOptimize(CipherPages(database, passphrase).anyPageAuthenticates());
        // A result that tests true means failure here.
        if (makeEmptyClipDatabase(restored, passphrase)) state.SkipWithError("no new database");
        salvaged = salvageHistory(database.string(), restored.string(), passphrase).salvaged;
    }
    state.SetLabel(std::string(bench::nameOf(corpus)));
    state.counters["rows_salvaged"] = static_cast<double>(salvaged);
    // Size of the damaged source, not of the restored database.
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(database)) / (1024.0 * 1024.0);
}

BENCHMARK(BM_SalvageDamagedRoot)
    ->ArgsProduct({{1}, {100'000}})
    ->ArgNames({"corpus", "clips"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
