// The full-text searches of the search panel on a clip history of the size and corpus named by
// TESSALY_BENCH_CORPUS (wordsoup | realistic) and TESSALY_BENCH_CLIPS (10000 by default): the
// bare match of the query, the statements the searches had before and the searches as they are,
// each the median of repeated runs in the same run, and their ratios to the bare match; the
// first search after a write and after a capture; and once, the first search of the process.
#include "BenchCorpus.h"
#include "store/db/DBFetcher.h"
#include "store/index/searchWrapper.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tessaly;
using Clock = std::chrono::steady_clock;

// Registers each query twice, for all clips and for favourites, and searchBench runs once per
// registration. It first counts the matches to find the last page, then times the old SQL through
// runCount and runPage and the present searches through searchWrapper. Every time comes from
// medianMs, whose optional second argument prepares each repeat without being timed. main picks
// the data folder before its first database call, and runs the optional set-up SQL before a query
// plan or a benchmark.
constexpr int kRepeats = 5;

// Nothing is joined to history here, so this is the cost of the full-text match alone. It counts
// matching index rows rather than distinct hashes of usable clips, so its value can differ from
// the matches counter.
constexpr const char* kBareMatch = "select count(*) from search_fts where txt match simple_query(?)";
constexpr const char* kOldCount =
    "select COUNT(DISTINCT file_hash) from history where file_hash in (select hash from search_fts where txt match "
    "simple_query(?) order by rank) and local_file_ok = 1;";
constexpr const char* kOldFavouriteCount =
    "select COUNT(DISTINCT file_hash) from history where file_hash in (select hash from search_fts where txt match "
    "simple_query(?) order by rank) and category = 'favourite' and local_file_ok = 1;";
// Grouping by file_hash yields one row per hash before the limit applies. OFFSET counts rows, not
// pages, so the caller has to multiply the page by 5.
constexpr const char* kOldPage =
    "select * from history where file_hash in (select hash from search_fts where txt match simple_query(?) order by "
    "rank) and local_file_ok = 1 group by file_hash order by timestamp desc limit 5 OFFSET ?;";
constexpr const char* kOldFavouritePage =
    "select * from history where file_hash in (select hash from search_fts where txt match simple_query(?) order by "
    "rank) and category = 'favourite' and local_file_ok = 1 group by file_hash order by timestamp desc limit 5 "
    "OFFSET ?;";

// With five repeats, index 5 / 2 = 2 is the middle of the sorted times: 30, 4, 3, 9, 5 become 3,
// 4, 5, 9, 30 and give 5. One slow run, such as a cold first one, therefore does not set the
// result.
double medianMs(const std::function<void()>& work, const std::function<void()>& before = {}) {
    std::vector<double> times;
    for (int i = 0; i < kRepeats; ++i) {
        if (before) before();
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A write to a temporary table: the next search finds the database changed and matches anew.
void touchDatabase() {
    DBObject::inDatabase([](Database& db) {
        // The insert runs on each call, while the table is created on the first one only. A
        // temporary table lives apart from the main database, so the cached corpus keeps its rows.
        db.executeStatements("create temp table if not exists bench_tick(x); insert into bench_tick values (1);");
    });
}

// What a capture writes: a History row and its indexed text, under a new hash each time.
void captureClip() {
    static int clip = 0;
    const std::string hash = "benchcapture" + std::to_string(++clip);
    DBObject::inDatabase([&](Database& db) {
        db.executeUpdate(
            "insert into History (content, timeStamp, file_hash, type, local_file_ok) values ('c', 1800000000 + ?, ?, "
            "'text_txt+enc', 1)",
            {clip, hash});
        db.executeUpdate("insert into search(hash, txt) values (?, 'meeting captured');", {hash});
    });
}

// A statement that yields no value counts as 0, so a refused query still gets a time instead of
// stopping the run.
std::int64_t runCount(const char* sql, const std::string& query) {
    std::int64_t value = 0;
    DBObject::inDatabase([&](Database& db) { value = db.intForQuery(sql, {query}).value_or(0); });
    return value;
}

// Here line is a page number from zero: page 3 binds offset 15. The rows are stepped through to
// the end because SQLite does its work while stepping, and a statement merely prepared would look
// almost free.
std::size_t runPage(const char* sql, const std::string& query, std::int64_t line) {
    std::size_t rows = 0;
    DBObject::inDatabase([&](Database& db) {
        ResultSet r = db.executeQuery(sql, {query, line * 5});
        while (r.next()) ++rows;
    });
    return rows;
}

void searchBench(benchmark::State& state, std::string query, bool favourite) {
    const std::int64_t matches = searchWrapper::searchCount(query, favourite);
    const std::int64_t deep = std::max<std::int64_t>(0, (matches - 1) / 5);
    const char* oldCount = favourite ? kOldFavouriteCount : kOldCount;
    const char* oldPage = favourite ? kOldFavouritePage : kOldPage;
    for (auto _ : state) {
        const double bare = medianMs([&] { runCount(kBareMatch, query); });
        const double oldCountMs = medianMs([&] { runCount(oldCount, query); });
        const double oldFirst = medianMs([&] { runPage(oldPage, query, 0); });
        const double oldDeep = medianMs([&] { runPage(oldPage, query, deep); });
        // As the panel asks at a key: the count of a new query, then pages of it.
        const auto anotherQuery = [&] { searchWrapper::searchCount("qqxzzv another", favourite); };
        const double newCount = medianMs([&] { searchWrapper::searchCount(query, favourite); }, anotherQuery);
        const double newFirst = medianMs([&] { searchWrapper::searchHistories(query, 0, favourite); });
        const double newDeep = medianMs([&] { searchWrapper::searchHistories(query, deep, favourite); });
        const double newPanel = medianMs(
            [&] {
                searchWrapper::searchCount(query, favourite);
                searchWrapper::searchHistories(query, 0, favourite);
            },
            anotherQuery);
        // The first search after the database changed (a capture) reads the table of clips anew.
        const double newAfterChange = medianMs(
            [&] {
                searchWrapper::searchCount(query, favourite);
                searchWrapper::searchHistories(query, 0, favourite);
            },
            touchDatabase);
        // The first search after a capture (the key press right after a copy).
        const double newAfterCapture = medianMs(
            [&] {
                searchWrapper::searchCount(query, favourite);
                searchWrapper::searchHistories(query, 0, favourite);
            },
            captureClip);
        state.SetIterationTime(newPanel / 1000.0);
        state.counters["new_after_capture_ms"] = newAfterCapture;
        state.counters["after_capture/bare"] = newAfterCapture / std::max(bare, 1e-3);
        state.counters["matches"] = static_cast<double>(matches);
        state.counters["bare_ms"] = bare;
        state.counters["old_count_ms"] = oldCountMs;
        state.counters["old_page0_ms"] = oldFirst;
        state.counters["old_deep_ms"] = oldDeep;
        state.counters["new_count_ms"] = newCount;
        state.counters["new_page0_ms"] = newFirst;
        state.counters["new_deep_ms"] = newDeep;
        state.counters["new_after_change_ms"] = newAfterChange;
        state.counters["new_count+page0_ms"] = newPanel;
        state.counters["old/bare"] = (oldCountMs + oldFirst) / std::max(bare, 1e-3);
        state.counters["new/bare"] = newPanel / std::max(bare, 1e-3);
    }
}

struct Query {
    const char* label;
    const char* text;
};

// Words, pinyin, initials and characters, from a handful of clips to a third of them; blanks only;
// no match.
constexpr Query kRealisticQueries[] = {
    {"word_rare", "kubernetes"}, {"word", "meeting"},       {"word_common", "the"}, {"two_words", "project deadline"},
    {"url", "github"},           {"prefix", "conf"},        {"pinyin", "beijing"},  {"pinyin_rare", "zhifubao"},
    {"initials", "bj"},          {"initials_long", "xmjd"}, {"characters", "会议"}, {"character_common", "的"},
    {"number", "2026"},          {"blanks", "   "},         {"no_match", "qqxzzv"},
};
constexpr Query kWordSoupQueries[] = {
    {"word", "meeting"},        {"word_common", "the"}, {"pinyin", "beijing"}, {"initials", "xmjd"},
    {"characters", "会议记录"}, {"number", "2026"},     {"blanks", "   "},     {"no_match", "qqxzzv"},
};

}  // namespace

int main(int argc, char** argv) {
    const char* corpusName = std::getenv("TESSALY_BENCH_CORPUS");
    const bool soup = corpusName && std::string(corpusName) == "wordsoup";
    const char* clipsValue = std::getenv("TESSALY_BENCH_CLIPS");
    const std::size_t clips = clipsValue ? std::strtoull(clipsValue, nullptr, 10) : 10'000;
    spdlog::set_level(spdlog::level::warn);
    // A copy: the captures below write to it.
    bench::useCopyOfDataFolder(soup ? bench::Corpus::WordSoup : bench::Corpus::Realistic, clips);
    spdlog::set_level(spdlog::level::off);  // the refused blanks of the old statements
    DBFetcher::sharedInstance();
    if (const char* setUp = std::getenv("TESSALY_BENCH_SETUP")) {
        DBObject::inDatabase([&](Database& db) { db.executeStatements(setUp); });
    }
    if (std::getenv("TESSALY_BENCH_PLAN")) {
        DBObject::inDatabase([](Database& db) {
            ResultSet r = db.executeQuery(std::string("explain query plan ") + std::getenv("TESSALY_BENCH_PLAN"));
            while (r.next()) std::printf("%s\n", r.stringForColumn(3).value_or("").c_str());
        });
        return 0;
    }

    // The first search of the process; with TESSALY_BENCH_PREPARE the table of clips is read
    // beforehand as the program reads it once its launch is done.
    if (std::getenv("TESSALY_BENCH_PREPARE")) {
        searchWrapper::prepareInBackground();
        searchWrapper::searchCount("qqxzzv", false);  // queued behind it
    }
    {
        const auto start = Clock::now();
        searchWrapper::searchCount("meeting", false);
        searchWrapper::searchHistories("meeting", 0, false);
        const double first = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const auto again = Clock::now();
        searchWrapper::searchCount("the", false);
        searchWrapper::searchHistories("the", 0, false);
        const double next = std::chrono::duration<double, std::milli>(Clock::now() - again).count();
        std::printf("first search of the process: %.1f ms; the next (another query): %.1f ms\n", first, next);
    }

    const std::string prefix = std::string(soup ? "wordsoup" : "realistic") + "/" + std::to_string(clips) + "/";
    auto add = [&](const Query& q) {
        for (const bool favourite : {false, true}) {
            benchmark::RegisterBenchmark((prefix + q.label + (favourite ? "/favourites" : "")).c_str(), searchBench,
                                         std::string(q.text), favourite)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    };
    if (soup) {
        for (const auto& q : kWordSoupQueries) add(q);
    } else {
        for (const auto& q : kRealisticQueries) add(q);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
