// Throughput of the tokenizer "simple" against FTS5's unicode61, latency of the search query over
// 100,000 clips, and the cost of building the pinyin table.
#include "ClipCorpus.h"
#include "fts/Extension.h"
#include "fts/PinYin.h"
#include "fts/SimpleTokenizer.h"
#include "store/db/ClipSchema.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using tessaly::fts::bench::makeClips;
using tessaly::fts::bench::totalBytes;

// Registration has to come first: SQLite runs auto extensions while a connection opens, so one
// opened earlier would lack them. The caller owns the handle.
sqlite3* openMemory() {
    tessaly::fts::registerAutoExtension();
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::abort();
    return db;
}

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), error ? error : "");
        std::abort();
    }
}

// Runs in a single transaction, so the rows share one commit. The statement takes the text as ?1,
// or with withHash a key as ?1 and the text as ?2; the keys are the row numbers "0", "1" and so
// on, unique within one call.
void insertAll(sqlite3* db, const char* sql, const std::vector<std::string>& clips, bool withHash) {
    exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &insert, nullptr);
    std::size_t n = 0;
    for (const auto& clip : clips) {
        int column = 1;
        std::string hash;
        if (withHash) {
            hash = std::to_string(n++);
            // SQLITE_STATIC makes SQLite use the pointer without copying, so hash and clip must
            // stay alive and unchanged through the step below.
            sqlite3_bind_text(insert, column++, hash.data(), static_cast<int>(hash.size()), SQLITE_STATIC);
        }
        sqlite3_bind_text(insert, column, clip.data(), static_cast<int>(clip.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
}

// Seconds to insert the clips into a fresh FTS5 table with the tokenizer.
double insertSeconds(const std::string& tokenizer, const std::vector<std::string>& clips) {
    sqlite3* db = openMemory();
    exec(db, "CREATE VIRTUAL TABLE t USING fts5(txt, tokenize = '" + tokenizer + "')");
    // The clock covers the transaction, the prepare and FTS5's index writes as well as tokenizing,
    // but not opening the database or creating the table.
    const auto start = std::chrono::steady_clock::now();
    insertAll(db, "INSERT INTO t (txt) VALUES (?1)", clips, false);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    sqlite3_close(db);
    return elapsed.count();
}

void BM_DocumentTokenizing(benchmark::State& state) {
    static const auto clips = makeClips(5000);
    const double megabytes = static_cast<double>(totalBytes(clips)) / 1e6;
    tessaly::simple_tokenizer::SimpleTokenizer::get_pinyin();  // first use is measured on its own
    double simpleSeconds = 0;
    double unicodeSeconds = 0;
    for (auto _ : state) {
        const double simple = insertSeconds("simple", clips);
        const double unicode = insertSeconds("unicode61", clips);
        simpleSeconds += simple;
        unicodeSeconds += unicode;
        state.SetIterationTime(simple + unicode);
    }
    state.counters["corpus_MB"] = megabytes;
    // The seconds are summed over all iterations, so the corpus size is multiplied by their
    // number: 5 MB inserted 3 times in 1.5 s gives 10 MB/s.
    state.counters["simple_MB/s"] = megabytes * static_cast<double>(state.iterations()) / simpleSeconds;
    state.counters["unicode61_MB/s"] = megabytes * static_cast<double>(state.iterations()) / unicodeSeconds;
    // Above 1, simple is the slower of the two.
    state.counters["time_simple/unicode61"] = simpleSeconds / unicodeSeconds;
}
BENCHMARK(BM_DocumentTokenizing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The static is filled on the first call and shared by the search cases, so the 100,000 clips are
// inserted once, before any timed loop. The connection stays open until the process ends.
sqlite3* searchDatabase() {
    static sqlite3* db = [] {
        sqlite3* d = openMemory();
        for (const std::string_view sql : tessaly::clip_schema::kSearchTables) exec(d, std::string(sql));
        insertAll(d, "INSERT INTO search (hash, txt) VALUES (?1, ?2)", makeClips(100000), true);
        return d;
    }();
    return db;
}

void BM_SearchCount(benchmark::State& state, const char* typed) {
    sqlite3* db = searchDatabase();
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM search_fts WHERE search_fts MATCH simple_query(?)", -1, &query,
                       nullptr);
    sqlite3_bind_text(query, 1, typed, -1, SQLITE_STATIC);
    std::int64_t rows = 0;
    for (auto _ : state) {
        // count(*) without GROUP BY yields one row even when nothing matches, so any other result
        // is an error.
        if (sqlite3_step(query) != SQLITE_ROW) std::abort();
        rows = sqlite3_column_int64(query, 0);
        // Reset keeps the bound text, so the next step runs the same query again from the start.
        sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK_CAPTURE(BM_SearchCount, english_word, "meeting")->Unit(benchmark::kMillisecond);
// This spells out 天气 and the next case gives the initials of 天气预报; both phrases are in the corpus
// tables.
BENCHMARK_CAPTURE(BM_SearchCount, pinyin_spelling, "tianqi")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchCount, pinyin_initials, "tqyb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchCount, chinese_phrase, "天气预报")->Unit(benchmark::kMillisecond);

void BM_PinyinTableBuild(benchmark::State& state) {
    std::size_t heapBytes = 0;
    for (auto _ : state) {
        // The table must still be alive at the second reading, because the difference counts the
        // bytes it holds. Its destruction at the end of the iteration is timed too.
        const std::size_t before = mallinfo2().uordblks;
        auto table = std::make_unique<tessaly::simple_tokenizer::PinYin>();
        heapBytes = mallinfo2().uordblks - before;
        benchmark::DoNotOptimize(table.get());
    }
    state.counters["heap_MB"] = static_cast<double>(heapBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_PinyinTableBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
