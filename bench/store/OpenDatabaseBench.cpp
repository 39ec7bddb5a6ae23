// Launch-time open of clipboard.db on the cached corpora (bench/store/BenchCorpus.h), whole and
// step by step: key derivation (open, key, first read), integrity check with the default and
// with the large page cache and in parts beside helper connections (the key derivation of this
// connection included), backup refresh, VACUUM, and the rest of the schema step (also right
// after the check, with and without its pages still cached).
#include "BenchCorpus.h"
#include "platform/InstallSecrets.h"
#include "store/db/ClipSchema.h"
#include "store/db/DBFetcher.h"
#include "store/db/DatabaseFiles.h"
#include "store/db/IntegrityInParts.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace tessaly;
using bench::Corpus;
using Clock = std::chrono::steady_clock;

// The first argument: 0 the word soup, 1 the realistic corpus.
Corpus corpusOf(const benchmark::State& state) { return state.range(0) == 0 ? Corpus::WordSoup : Corpus::Realistic; }

fs::path databaseIn(const fs::path& home) { return home / "Library" / "Tessaly" / "clipboard.db"; }

// A copy of the cached folder for this corpus and size, made once per run.
const fs::path& copyFor(const benchmark::State& state) {
    static std::map<std::pair<int, std::int64_t>, fs::path> copies;
    const auto key = std::make_pair(static_cast<int>(state.range(0)), state.range(1));
    auto found = copies.find(key);
    if (found == copies.end()) {
        found =
            copies.emplace(key, bench::useCopyOfDataFolder(corpusOf(state), static_cast<std::size_t>(state.range(1))))
                .first;
    }
    setenv("HOME", found->second.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (found->second / ".config").c_str(), 1);
    platform::InstallSecrets::resetForTesting();
    return found->second;
}

void label(benchmark::State& state, const fs::path& home) {
    state.SetLabel(std::string(bench::nameOf(corpusOf(state))));
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(databaseIn(home))) / (1024.0 * 1024.0);
}

double residentMb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

void BM_OpenClipDatabase(benchmark::State& state) {
    const fs::path& home = copyFor(state);
    double grown = 0;
    for (auto _ : state) {
        const double before = residentMb();
        DBFetcher launch;
        benchmark::DoNotOptimize(launch.isOpen());
        grown = residentMb() - before;
    }
    state.counters["resident_growth_MB"] = grown;
    label(state, home);
}

// A keyed connection to the copy, as the open sequence has it after step 3.
std::unique_ptr<DatabaseQueue> keyedConnection(const fs::path& home) {
    auto queue = DatabaseQueue::open(databaseIn(home).string());
    const Bytes passphrase = platform::InstallSecrets::databasePassphrase(platform::InstallSecrets::IfMissing::Refuse);
    queue->inDatabase([&](Database& db) { db.setKey(passphrase); });
    return queue;
}

// Opening and keying a connection and reading its first page, where the key is derived.
void BM_KeyDerivation(benchmark::State& state) {
    const fs::path& home = copyFor(state);
    for (auto _ : state) {
        auto queue = keyedConnection(home);
        queue->inDatabase(
            [](Database& db) { benchmark::DoNotOptimize(db.intForQuery("select count(*) from sqlite_master")); });
    }
    label(state, home);
}

void runOnConnection(benchmark::State& state, const std::string& setUp, const std::string& sql) {
    const fs::path& home = copyFor(state);
    for (auto _ : state) {
        state.PauseTiming();
        auto queue = keyedConnection(home);
        queue->inDatabase([&](Database& db) {
            db.intForQuery("select count(*) from sqlite_master");
            if (!setUp.empty()) db.executeStatements(setUp);
        });
        state.ResumeTiming();
        queue->inDatabase([&](Database& db) { benchmark::DoNotOptimize(db.stringForQuery(sql)); });
    }
    label(state, home);
}

void BM_IntegrityCheckDefaultCache(benchmark::State& state) { runOnConnection(state, "", "pragma integrity_check;"); }
// With a page cache of the third argument's size in MiB.
void BM_IntegrityCheckLargeCache(benchmark::State& state) {
    runOnConnection(state, "pragma cache_size = -" + std::to_string(state.range(2) * 1024) + ";",
                    "pragma integrity_check;");
}
// The same check in parts on helper connections beside this one, as the launch runs it (the
// helpers' key derivation included); the helpers used as a counter.
void BM_IntegrityCheckInParts(benchmark::State& state) {
    const fs::path& home = copyFor(state);
    const Bytes passphrase = platform::InstallSecrets::databasePassphrase(platform::InstallSecrets::IfMissing::Refuse);
    const int helpers = IntegrityInParts::helpersFor(fs::file_size(databaseIn(home)));
    for (auto _ : state) {
        state.PauseTiming();
        auto queue = keyedConnection(home);
        state.ResumeTiming();
        queue->inDatabase([&](Database& db) {
            IntegrityInParts parts(databaseIn(home).string(), passphrase, helpers);
            parts.startHelpers();
            if (probeKey(db) != 0) state.SkipWithError("the key does not open the copy");
            db.executeStatements("pragma cache_size = -262144;");
            benchmark::DoNotOptimize(parts.check(db));
        });
    }
    state.counters["helpers"] = helpers;
    label(state, home);
}
void BM_Vacuum(benchmark::State& state) { runOnConnection(state, "", "VACUUM"); }
// Reading the free pages' share of the file, which decides on VACUUM; the share as a counter.
void BM_FreePageShare(benchmark::State& state) {
    const char* sql =
        "select (select freelist_count from pragma_freelist_count) * 100.0 / "
        "(select page_count from pragma_page_count)";
    runOnConnection(state, "", sql);
    auto queue = keyedConnection(copyFor(state));
    queue->inDatabase([&](Database& db) { state.counters["free_percent"] = db.doubleForQuery(sql).value_or(-1); });
}

// Checkpoint, move the old backup aside, copy the file.
void BM_BackupRefresh(benchmark::State& state) {
    const fs::path& home = copyFor(state);
    const fs::path backups = home / "Library" / "Tessaly" / "backups";
    const fs::path tmp = home / "Library" / "Tessaly" / "tmp";
    for (auto _ : state) {
        state.PauseTiming();
        auto queue = keyedConnection(home);
        queue->inDatabase([](Database& db) { db.intForQuery("select count(*) from sqlite_master"); });
        state.ResumeTiming();
        queue->inDatabase([](Database& db) { db.executeStatements("PRAGMA wal_checkpoint(TRUNCATE);"); });
        database_files::moveBackupAside(backups / "clipboard.db", tmp);
        database_files::prunePreviousBackups(tmp, 3);
        benchmark::DoNotOptimize(database_files::copyFile(databaseIn(home), backups / "clipboard.db"));
    }
    label(state, home);
}

void schemaRest(Database& db) {
    namespace sql = clip_schema;
    db.executeUpdate(sql::kDeleteRowsWithoutContent);
    db.executeUpdate(sql::kDeleteEmptyInputRows);
    db.executeUpdate(sql::kCreateTimestampIndex);
    db.executeUpdate(sql::kCreateHashIndex);
    db.tableExists("search");
    db.executeUpdate(sql::kCreateHistoryDeleteTrigger);
    db.executeUpdate(sql::kDeleteUnknownCategories);
}

void BM_SchemaWithoutVacuum(benchmark::State& state) {
    const fs::path& home = copyFor(state);
    for (auto _ : state) {
        state.PauseTiming();
        auto queue = keyedConnection(home);
        queue->inDatabase([](Database& db) { db.intForQuery("select count(*) from sqlite_master"); });
        state.ResumeTiming();
        queue->inDatabase(schemaRest);
    }
    label(state, home);
}

// What follows the integrity check, from the backup copy on: the cleaning statements (full scans
// of History) with the check's pages still in the cache and the cache given back at the end (third
// argument 1, as the open sequence does it), or with the cache given back first (0).
void BM_AfterTheCheck(benchmark::State& state) {
    const fs::path& home = copyFor(state);
    const bool keepCache = state.range(2) == 1;
    const auto shrink = [](Database& db) { db.executeStatements("pragma cache_size = -8192; pragma shrink_memory;"); };
    for (auto _ : state) {
        state.PauseTiming();
        auto queue = keyedConnection(home);
        queue->inDatabase([](Database& db) {
            db.intForQuery("select count(*) from sqlite_master");
            db.executeStatements("pragma cache_size = -262144;");
            benchmark::DoNotOptimize(db.stringForQuery("pragma integrity_check;"));
        });
        state.ResumeTiming();
        queue->inDatabase([&](Database& db) {
            if (!keepCache) shrink(db);
            schemaRest(db);
            if (keepCache) shrink(db);
        });
    }
    label(state, home);
}

#define TESSALY_CORPORA                        \
    ->ArgsProduct({{0, 1}, {10'000, 100'000}}) \
        ->ArgNames({"corpus", "clips"})        \
        ->Unit(benchmark::kMillisecond)        \
        ->Iterations(3)
BENCHMARK(BM_OpenClipDatabase) TESSALY_CORPORA;
BENCHMARK(BM_KeyDerivation) TESSALY_CORPORA;
BENCHMARK(BM_IntegrityCheckDefaultCache) TESSALY_CORPORA;
BENCHMARK(BM_IntegrityCheckLargeCache)
    ->ArgsProduct({{0, 1}, {10'000, 100'000}, {64, 128, 256}})
    ->ArgNames({"corpus", "clips", "cache_MiB"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_IntegrityCheckInParts) TESSALY_CORPORA;
BENCHMARK(BM_BackupRefresh) TESSALY_CORPORA;
BENCHMARK(BM_FreePageShare) TESSALY_CORPORA;
BENCHMARK(BM_Vacuum) TESSALY_CORPORA;
BENCHMARK(BM_SchemaWithoutVacuum) TESSALY_CORPORA;
BENCHMARK(BM_AfterTheCheck)
    ->ArgsProduct({{0, 1}, {10'000, 100'000}, {0, 1}})
    ->ArgNames({"corpus", "clips", "keep_cache"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::off);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
