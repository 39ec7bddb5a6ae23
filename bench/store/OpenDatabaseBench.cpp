// Launch-time open of clipboard.db: key derivation, integrity check, backup copy, VACUUM, schema.
#include "platform/Keychain.h"
#include "platform/Settings.h"
#include "store/db/DBFetcher.h"
#include "core/Hash.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tessaly::Database;
using tessaly::DBFetcher;

fs::path freshHome() {
    std::string pattern = (fs::temp_directory_path() / "tessaly-open-bench-XXXXXX").string();
    const fs::path home = mkdtemp(pattern.data());
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    tessaly::platform::Keychain::install(tessaly::platform::makeMemoryKeychain(true));
    tessaly::platform::SettingsStore::install(tessaly::platform::makeMemorySettingsStore());
    return home;
}

void fill(DBFetcher& fetcher, std::int64_t clips) {
    fetcher.inDatabase([&](Database& db) {
        const bool indexed = db.tableExists("search_fts");
        db.executeStatements("begin;");
        const std::string text = "剪贴板里的一段文字 with some English words and numbers 12345, long enough to index. ";
        for (std::int64_t i = 0; i < clips; ++i) {
            const std::string hash = tessaly::md5String(std::to_string(i));
            db.executeUpdate(
                "insert into History (content, timeStamp, deviceName, file_hash, type, file_id, local_file_ok, "
                "file_size, category) values (?, ?, 'bench-host', ?, 'text_txt+enc', 999, 1, 120, 'history')",
                {text.substr(0, 30), 1'700'000'000 + i, hash});
            if (indexed) db.executeUpdate("insert into search (hash, txt) values (?, ?)", {hash, text + hash});
        }
        db.executeStatements("commit;");
    });
}

// A data folder holding `clips` text clips, made once per size and kept for the run.
const fs::path& dataFolderWith(std::int64_t clips) {
    struct Homes : std::map<std::int64_t, fs::path> {
        ~Homes() {
            for (const auto& [clips, home] : *this) fs::remove_all(home);
        }
    };
    static Homes homes;
    auto found = homes.find(clips);
    if (found == homes.end()) {
        found = homes.emplace(clips, freshHome()).first;
        DBFetcher first;
        fill(first, clips);
    }
    setenv("HOME", found->second.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (found->second / ".config").c_str(), 1);
    return found->second;
}

void BM_OpenClipDatabase(benchmark::State& state) {
    const fs::path& home = dataFolderWith(state.range(0));
    for (auto _ : state) {
        DBFetcher launch;
        benchmark::DoNotOptimize(launch.isOpen());
    }
    state.counters["file_MiB"] =
        static_cast<double>(fs::file_size(home / "Library" / "Tessaly" / "clipboard.db")) / (1024.0 * 1024.0);
}

// The parts of a launch that grow with the database.
void runStatement(benchmark::State& state, const char* sql, const char* setUp = nullptr) {
    dataFolderWith(state.range(0));
    DBFetcher fetcher;
    if (setUp) fetcher.inDatabase([&](Database& db) { db.executeStatements(setUp); });
    for (auto _ : state) {
        fetcher.inDatabase([&](Database& db) { benchmark::DoNotOptimize(db.stringForQuery(sql)); });
    }
}

void BM_IntegrityCheck(benchmark::State& state) { runStatement(state, "pragma integrity_check;"); }
// The same with a 64 MiB page cache in place of the default 2 MiB.
void BM_IntegrityCheckLargeCache(benchmark::State& state) {
    runStatement(state, "pragma integrity_check;", "pragma cache_size = -65536;");
}
void BM_Vacuum(benchmark::State& state) { runStatement(state, "VACUUM"); }
void BM_Optimize(benchmark::State& state) { runStatement(state, "pragma optimize;"); }

#define TESSALY_SIZES ->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3)
BENCHMARK(BM_OpenClipDatabase) TESSALY_SIZES;
BENCHMARK(BM_IntegrityCheck) TESSALY_SIZES;
BENCHMARK(BM_IntegrityCheckLargeCache) TESSALY_SIZES;
BENCHMARK(BM_Vacuum) TESSALY_SIZES;
BENCHMARK(BM_Optimize) TESSALY_SIZES;

}  // namespace

BENCHMARK_MAIN();
