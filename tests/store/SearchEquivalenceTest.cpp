// The searches against the statements they replaced, which serve here as the oracle: every count
// and every page of a table of queries must come out the same, row for row. The oracle keeps the
// plan it had (`+category` keeps the category indexes out of it): its order of equal times is
// the one that plan gives.
#include "store/history/DBKeeper.h"
#include "store/history/DBKeeperRows.h"
#include "store/index/searchWrapper.h"
#include "tests/support/ClipRows.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <random>
#include <tuple>

namespace tessaly {
namespace {

using test::hashOf;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::ClipDatabaseEnvironment);

constexpr const char* kOracleCount =
    "select COUNT(DISTINCT file_hash) from history where file_hash in (select hash from search_fts where txt match "
    "simple_query(?) order by rank) and local_file_ok = 1;";
constexpr const char* kOracleFavouriteCount =
    "select COUNT(DISTINCT file_hash) from history where file_hash in (select hash from search_fts where txt match "
    "simple_query(?) order by rank) and +category = 'favourite' and local_file_ok = 1;";
constexpr const char* kOraclePage =
    "select * from history where file_hash in (select hash from search_fts where txt match simple_query(?) order by "
    "rank) and local_file_ok = 1 group by file_hash order by timestamp desc limit 5 OFFSET ?;";
constexpr const char* kOracleFavouritePage =
    "select * from history where file_hash in (select hash from search_fts where txt match simple_query(?) order by "
    "rank) and +category = 'favourite' and local_file_ok = 1 group by file_hash order by timestamp desc limit 5 "
    "OFFSET ?;";

// A query without a value counts as 0, so text that the full-text syntax rejects is expected to
// find nothing rather than to fail.
std::int64_t oracleCount(const std::string& query, bool favourite) {
    std::int64_t count = 0;
    DBObject::inDatabase([&](Database& db) {
        count = db.intForQuery(favourite ? kOracleFavouriteCount : kOracleCount, {query}).value_or(0);
    });
    return count;
}

std::vector<HistoryModel> oraclePage(const std::string& query, std::int64_t line, bool favourite) {
    std::vector<HistoryModel> records;
    DBObject::inDatabase([&](Database& db) {
        records = history_rows::all(db, favourite ? kOracleFavouritePage : kOraclePage, {query, line * 5});
    });
    return records;
}

using RowKey = std::tuple<std::string, std::string, std::int64_t, std::int64_t>;

// Reduces a record to the fields compared. The category matters most: it shows which of a clip's
// two rows was chosen, not merely that the clip was found. Missing values get markers, so that
// they differ from real ones.
std::vector<RowKey> keysOf(const std::vector<HistoryModel>& records) {
    std::vector<RowKey> keys;
    for (const auto& r : records) {
        keys.emplace_back(r.content().value_or("?"), r.category().value_or("?"), r.timestamp().value_or(-1),
                          r.local_file_ok());
    }
    return keys;
}

constexpr const char* kWords[] = {
    "meeting", "notes", "report",   "deadline", "北京",      "上海",  "会议", "2026", "https://example.com/a",
    "invoice", "the",   "项目进度", "mail",     "README.md", "ls -la"};

// Sixty clips with texts drawn from the words above; rows in both categories added in either
// order, favourite and history rows of one clip at different times or the same, files missing
// here (local_file_ok 0) in either category, many equal timestamps, rows inserted out of hash
// order; texts indexed without a row, a NULL text, rows without an indexed text.
void seedStore(std::mt19937& random) {
    // Rows and index are emptied separately, since neither call is relied on to clear the other.
    test::clearHistory();
    searchWrapper::cleanup();
    // Gives a number from 0 to n - 1, so n must be above zero. The draws happen in a fixed order;
    // adding or moving one changes all the data that follows for a seed.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<test::ClipRow> rows;
    for (int n = 0; n < 60; ++n) {
        const std::string name = "clip" + std::to_string(n);
        std::string text;
        for (int w = 0, words = 1 + pick(5); w < words; ++w) text += std::string(kWords[pick(std::size(kWords))]) + " ";
        // Clip 7 may have rows, but its text is missing from the index, so no query may find it.
        if (n != 7) searchWrapper::insert(text, hashOf(name));
        const std::int64_t time = 100 + pick(12);  // ties between clips
        // Of ten kinds, 0 to 6 give a history row alone, 7 and 8 a favourite row alone, and 9
        // both. Kind 9 draws its second time separately, so its two rows agree in about one case
        // of twelve.
        const int kind = pick(10);
        // About one row in six is marked as having no local file, which must keep it out of counts
        // and pages.
        if (kind < 7 || kind == 9) rows.push_back({.name = name, .time = time, .local = pick(6) == 0 ? 0 : 1});
        if (kind >= 7) {
            const std::int64_t favouriteTime = kind == 8 ? time : 100 + pick(12);
            rows.push_back({.name = name,
                            .time = favouriteTime,
                            .category = kCategoryFavourite,
                            .local = pick(6) == 0 ? 0 : 1,
                            .favourite = favouriteTime});
        }
    }
    // Shuffling separates row ids from clip numbers, so a search that leaned on insertion order
    // would not pass by chance.
    std::shuffle(rows.begin(), rows.end(), random);
    for (const auto& row : rows) test::insertRow(row);
    // This text matches "meeting", but no row has its hash, so it must not be counted.
    searchWrapper::insert("meeting without a row", hashOf("no row"));
    searchWrapper::insert(std::nullopt, hashOf("null text"));
    test::insertRow({.name = "null text", .time = 111});
}

// Covers whole words, beginnings of words, Latin spellings and initials of the Chinese words,
// blanks alone, and marks or words that mean something in the full-text syntax, such as a lone
// quote or an OR without a right side.
const char* const kQueries[] = {"meeting", "mee",    "m",          "notes report", "北京", "beijing", "bj",
                                "会议",    "hy",     "huiyi",      "2026",         "20",   "https",   "example.com",
                                "readme",  "ls -la", "the",        "xmjd",         "zzzz", "   ",     "",
                                " \t ",    "\"",     "meeting OR", "NOT",          "*",    "项目"};
const std::int64_t kLines[] = {-1, 0, 1, 2, 3, 5, 12, 1000};

void expectSameAsOracle(const std::string& label) {
    for (const char* query : kQueries) {
        for (const bool favourite : {false, true}) {
            SCOPED_TRACE(label + " query '" + query + "'" + (favourite ? " favourites" : ""));
            EXPECT_EQ(searchWrapper::searchCount(query, favourite), query[0] ? oracleCount(query, favourite) : 0);
            for (const std::int64_t line : kLines) {
                // For the empty query the statements are not asked: zero and no rows are the fixed
                // answer. Queries made of blanks do go to the oracle.
                const auto expected = query[0] ? keysOf(oraclePage(query, line, favourite)) : std::vector<RowKey>{};
                EXPECT_EQ(keysOf(searchWrapper::searchHistories(query, line, favourite)), expected) << "line " << line;
            }
        }
    }
}

TEST(SearchEquivalence, CountsAndPagesMatchTheGroupedStatements) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        seedStore(random);
        // More than ten matches put rows on the third page as well. Without this, most page
        // comparisons might only compare empty lists.
        ASSERT_GT(oracleCount("m", false), 10) << "the table must reach beyond one page";
        expectSameAsOracle("seed " + std::to_string(seed));
    }
}

TEST(SearchEquivalence, AnswersFollowEveryChangeBetweenSearches) {
    std::mt19937 random(4);
    seedStore(random);
    expectSameAsOracle("before");
    // Each change lands between a count and its pages, as the panel would see it.
    const std::function<void()> changes[] = {
        [] {
            // The new row has the latest time of all, so it must move to the top of the first page
            // and push the other matches down.
            test::insertRow({.name = "late", .time = 999});
            searchWrapper::insert("meeting late", hashOf("late"));
        },
        [] {
            DBObject::inDatabase(
                [](Database& db) { db.executeUpdate("update History set local_file_ok = 0 where rowid % 3 = 0"); });
        },
        [] {
            DBObject::inDatabase(
                [](Database& db) { db.executeUpdate("update History set timeStamp = 105 where rowid % 4 = 1"); });
        },
        [] { DBObject::inDatabase([](Database& db) { db.executeUpdate("delete from History where rowid % 5 = 2"); }); },
        [] { test::insertRow({.name = "late", .time = 50, .category = kCategoryFavourite}); },
        // A time that is not a number sorts above every number.
        [] {
            DBObject::inDatabase(
                [](Database& db) { db.executeUpdate("update History set timeStamp = 'soon' where rowid % 7 = 3"); });
        },
        [] {
            // Touches just the rows that still hold the text value, so the remaining steps work
            // with numbers again.
            DBObject::inDatabase(
                [](Database& db) { db.executeUpdate("update History set timeStamp = 120 where timeStamp = 'soon'"); });
        },
        [] { searchWrapper::cleanup(); },
    };
    // The changes build on one another; none is undone. A failure labelled with step 4 therefore
    // shows the data after changes 1 to 4.
    int step = 0;
    for (const auto& change : changes) {
        // The count runs before the change, so that anything the search keeps between calls is
        // already filled and would show up as a stale answer in the comparison after it.
        EXPECT_GE(searchWrapper::searchCount("meeting", false), 0);
        change();
        expectSameAsOracle("after change " + std::to_string(++step));
    }
}

// The statements the connection runs while `work` runs.
std::vector<std::string> statementsDuring(const std::function<void()>& work) {
    static std::mutex mutex;
    static std::vector<std::string> seen;
    const auto trace = [](unsigned, void*, void*, void* sql) {
        std::lock_guard lock(mutex);
        seen.emplace_back(static_cast<const char*>(sql));
        return 0;
    };
    {
        std::lock_guard lock(mutex);
        seen.clear();
    }
    DBObject::inDatabase([&](Database& db) { sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, trace, nullptr); });
    work();
    DBObject::inDatabase([](Database& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });
    std::lock_guard lock(mutex);
    return seen;
}

// Neither a read of every History row nor the statement that joins the match to History.
bool answeredFromTheTableOfClips(const std::vector<std::string>& statements) {
    return std::none_of(statements.begin(), statements.end(), [](const std::string& sql) {
        return sql.find("from history where local_file_ok = 1 and typeof") != std::string::npos ||
               sql.find("join history h") != std::string::npos;
    });
}

// After a capture the table of clips takes the clip's rows, not every row again; once prepared,
// the first search of a process finds it read.
TEST(SearchEquivalence, TheTableOfClipsFollowsWritesAndIsPreparedAhead) {
    std::mt19937 random(5);
    seedStore(random);
    DBObject::inDatabase([](Database& db) { db.executeUpdate("create table if not exists bench_schema_change (x)"); });
    searchWrapper::prepareInBackground();
    searchWrapper::searchCount("notes", false);  // queued behind the preparation
    EXPECT_TRUE(answeredFromTheTableOfClips(statementsDuring([] { expectSameAsOracle("prepared"); })));

    const auto capture = [] {
        test::insertRow({.name = "captured", .time = 999});
        searchWrapper::insert("meeting captured", hashOf("captured"));
    };
    const auto refresh = [] { DBKeeper::updateTimestamp(998, hashOf("clip3")); };
    for (const auto& write : {std::function<void()>(capture), std::function<void()>(refresh)}) {
        write();
        EXPECT_TRUE(answeredFromTheTableOfClips(statementsDuring([] {
            EXPECT_GT(searchWrapper::searchCount("meeting", false), 0);
            searchWrapper::searchHistories("meeting", 0, false);
        })));
        expectSameAsOracle("after a write");
    }
}

}  // namespace
}  // namespace tessaly
