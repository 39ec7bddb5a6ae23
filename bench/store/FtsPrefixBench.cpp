// The FTS5 prefix option on the cached corpora' texts: insert time, file size and match time of
// the full-text table with the tokenizer "simple" without and with prefix indexes, against the
// same table with unicode61, in an unencrypted file of its own.
#include "BenchCorpus.h"
#include "fts/Extension.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tessaly;
using Clock = std::chrono::steady_clock;

// The benchmark's third argument indexes this list. Entry 0 is the unicode61 table to compare
// with, entry 1 is simple without prefix indexes, and entries 2 to 4 add them for prefixes of up
// to 1, 2 and 3 characters.
const char* const kOptions[] = {"tokenize = 'unicode61'", "tokenize = 'simple'", "tokenize = 'simple', prefix = '1'",
                                "tokenize = 'simple', prefix = '1 2'", "tokenize = 'simple', prefix = '1 2 3'"};
// Each text also ends the name of its counter, as in match_ms_meeting, so changing one renames a
// result.
const char* const kQueries[] = {"meeting", "the", "beijing", "bj", "xmjd", "会议", "conf", "2026"};

// Ends the process on failure, because times taken on a half-built table would mean nothing.
void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), error ? error : "");
        std::abort();
    }
}

// Texts are made on first use for each corpus and size and then shared by the runs of all five
// options. The references stay valid while the map grows, since std::map does not move its
// elements.
const std::vector<std::string>& textsFor(bench::Corpus corpus, std::size_t count) {
    static std::map<std::pair<int, std::size_t>, std::vector<std::string>> made;
    auto& texts = made[{static_cast<int>(corpus), count}];
    if (texts.empty()) texts = bench::clipTexts(corpus, count);
    return texts;
}

void BM_FullTextTable(benchmark::State& state) {
    const auto corpus = state.range(0) == 0 ? bench::Corpus::WordSoup : bench::Corpus::Realistic;
    const auto& texts = textsFor(corpus, static_cast<std::size_t>(state.range(1)));
    const std::string options = kOptions[state.range(2)];
    // Needed before sqlite3_open: SQLite runs auto extensions as a connection opens, and neither
    // simple nor simple_query is built into it.
    fts::registerAutoExtension();
    for (auto _ : state) {
        // mkdtemp overwrites the six X in place, so it needs a writable string.
        std::string pattern = (fs::temp_directory_path() / "tessaly-prefix-bench-XXXXXX").string();
        const fs::path folder = mkdtemp(pattern.data());
        const fs::path file = folder / "fts.db";
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        exec(db, "CREATE TABLE search ( id INTEGER PRIMARY KEY, hash TEXT NOT NULL UNIQUE, txt TEXT );");
        // With content='search' the virtual table keeps the index but no second copy of the texts.
        // FTS5 does not follow changes to such a content table by itself, hence the trigger below.
        exec(db, "CREATE VIRTUAL TABLE search_fts USING fts5( hash, txt, content='search', content_rowid='id', " +
                     options + " )");
        exec(db,
             "CREATE TRIGGER search_insert AFTER INSERT ON search BEGIN INSERT INTO search_fts (rowid, hash, txt) "
             "VALUES (new.id, new.hash, new.txt); END;");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "insert into search(hash, txt) values (?, ?)", -1, &insert, nullptr);
        // The clock covers BEGIN to COMMIT, so the tokenizing done in the trigger and the final
        // write both count. Without the one transaction, each insert would commit alone and the
        // commits would swamp the indexing.
        const auto start = Clock::now();
        exec(db, "BEGIN");
        std::size_t n = 0;
        for (const auto& text : texts) {
            // A running number is enough to satisfy the UNIQUE column.
            const std::string hash = std::to_string(n++);
            // SQLite copies the hash, which dies with this loop pass; the text outlives the
            // statement and is bound without a copy.
            sqlite3_bind_text(insert, 1, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        exec(db, "COMMIT");
        const double insertSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        sqlite3_finalize(insert);
        state.SetIterationTime(insertSeconds);
        state.counters["insert_s"] = insertSeconds;
        // Sums the blocks of the FTS5 data table, so the index can be told apart from the whole
        // file, which also holds the texts.
        std::int64_t ftsBytes = 0;
        {
            sqlite3_stmt* size = nullptr;
            sqlite3_prepare_v2(db, "select sum(length(block)) from search_fts_data", -1, &size, nullptr);
            if (sqlite3_step(size) == SQLITE_ROW) ftsBytes = sqlite3_column_int64(size, 0);
            sqlite3_finalize(size);
        }
        state.counters["index_MiB"] = static_cast<double>(ftsBytes) / (1024.0 * 1024.0);
        state.counters["file_MiB"] = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
        // Option 0 reports insert time and sizes but no match counters.
        if (state.range(2) > 0) {
            sqlite3_stmt* match = nullptr;
            // Matching on txt leaves the hash column out; otherwise 2026 would also find the clip
            // whose hash is 2026.
            sqlite3_prepare_v2(db, "select count(*) from search_fts where txt match simple_query(?)", -1, &match,
                               nullptr);
            double total = 0;
            for (const char* query : kQueries) {
                std::vector<double> times;
                for (int r = 0; r < 5; ++r) {
                    sqlite3_bind_text(match, 1, query, -1, SQLITE_STATIC);
                    // count(*) yields a single row, so this one step walks all the matches.
                    const auto t0 = Clock::now();
                    sqlite3_step(match);
                    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    sqlite3_reset(match);
                }
                std::sort(times.begin(), times.end());
                // The median of five: times of 9, 2, 3, 2 and 2 ms sort to 2, 2, 2, 3, 9 and give
                // 2, so one slow first read does not show.
                state.counters[std::string("match_ms_") + query] = times[2];
                total += times[2];
            }
            state.counters["match_ms_sum"] = total;
            sqlite3_finalize(match);
        }
        // All statements are finalized by now; with one left, sqlite3_close would refuse and keep
        // the file open.
        sqlite3_close(db);
        fs::remove_all(folder);
    }
    state.SetLabel(std::string(bench::nameOf(corpus)) + " " + options);
}
// Twenty combinations, each building its table once. Manual time makes the reported time the
// insert time alone, without the setup and the matches.
BENCHMARK(BM_FullTextTable)
    ->ArgsProduct({{0, 1}, {10'000, 100'000}, {0, 1, 2, 3, 4}})
    ->ArgNames({"realistic", "clips", "option"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
