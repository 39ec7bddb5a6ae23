/*
 * Checks the list, selection, trimming and update calls of DBKeeper against a small seeded table
 * whose rows each differ in what selects them. Rows go in by direct SQL through the test helpers,
 * and results are compared by clip name, which is stored as the content. The fixture removes any
 * limits and seeds the table again before each test, so a test may delete or change rows freely.
 * Two tests go further: one compares the kept counts with real counts, and the other measures how
 * much work the statements do.
 */
#include "store/history/DBKeeper.h"
#include "store/history/HistoryLimits.h"
#include "tests/support/ClipRows.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <mutex>

namespace tessaly {
namespace {

using test::ClipRow;
using test::hashesOf;
using test::hashOf;
using test::namesOf;
using test::rowCount;

// GoogleTest takes ownership of the environment and sets it up once, before the first test, so all
// tests share one database.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::ClipDatabaseEnvironment);

// History, oldest first: a, b (also a favourite), c (file not here), d (pushable link), e (private
// file), f (too large to push; file to upload), g (favourite removed), h (nothing to move).
// Favourites: b, i (newest row of all; file on both sides).
void seed() {
    // Emptying the table first lets the seed start from the same ten rows each time. The
    // designated fields below have to follow the order in which ClipRow declares them.
    test::clearHistory();
    test::insertRow({.name = "a", .time = 100});
    test::insertRow({.name = "b", .time = 200, .ready = 1, .favourite = 150});
    test::insertRow({.name = "c", .time = 300, .type = "image_data+zip+enc", .local = 0, .ready = 1});
    test::insertRow({.name = "d", .time = 400, .type = "text_url_http+enc", .ready = 1, .change = 400});
    test::insertRow({.name = "e", .time = 500, .type = "file_pdf+zip+enc", .ready = 1, .change = 500, .secret = 1});
    test::insertRow({.name = "f", .time = 600, .change = 600, .size = 20'000'000});
    // A negative favourite time marks a favourite that was taken back, so tests for a favourite
    // must ask for a value above 0 and not merely for one that differs from 0.
    test::insertRow({.name = "g", .time = 700, .fileId = 0, .favourite = -650});
    test::insertRow({.name = "h", .time = 800, .local = 0});
    test::insertRow(
        {.name = "b", .time = 250, .category = kCategoryFavourite, .ready = 1, .favourite = 150, .change = 250});
    test::insertRow({.name = "i", .time = 900, .category = kCategoryFavourite, .ready = 1, .favourite = 900});
}

class HistoryQueriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears a limit that another test may have installed, such as the 35 used for trimming.
        HistoryLimits::install({}, {});
        seed();
    }
};

struct ListCase {
    // The expected names are in order, so a case checks the sorting as well as the selection.
    const char* what;
    std::function<std::vector<HistoryModel>()> query;
    std::vector<std::string> expected;
};

TEST_F(HistoryQueriesTest, ListsPagesAndSelectionsOfTheSeed) {
    // Turns an optional record into a list of one or none, so that queries for a single clip fit
    // the same table of cases.
    auto one = [](std::optional<HistoryModel> record) {
        return record ? std::vector<HistoryModel>{*record} : std::vector<HistoryModel>{};
    };
    // Six history rows have their file here, and a page holds five: g, f, e, d and b come first,
    // then a. A count of 0 means no rows and not all rows. The time limit includes 400 itself, and
    // e is left out there as a PDF. Of the marked rows d, e and f, only d may be pushed, since e
    // is private and f is too large.
    const std::vector<ListCase> cases = {
        {"menu history", [] { return DBKeeper::getAllHistory(); }, {"h", "g", "f", "e", "d", "c", "b", "a"}},
        {"favourites, count 1", [] { return DBKeeper::getAllHistoryAtCategory(kCategoryFavourite, 1); }, {"i"}},
        {"count 0", [] { return DBKeeper::getAllHistoryAtCategory(kCategoryHistory, 0); }, {}},
        {"page 0 skips files not here",
         [] { return DBKeeper::getHistoriesWithLine(0, false); },
         {"g", "f", "e", "d", "b"}},
        {"page 1", [] { return DBKeeper::getHistoriesWithLine(1, false); }, {"a"}},
        {"page past the end", [] { return DBKeeper::getHistoriesWithLine(2, false); }, {}},
        {"favourite page", [] { return DBKeeper::getHistoriesWithLine(0, true); }, {"i", "b"}},
        {"texts from 400 on, oldest first", [] { return DBKeeper::getHistoryGreatThan(400); }, {"d", "f", "g", "h"}},
        {"latest clip of any category", [&] { return one(DBKeeper::getLatestClip()); }, {"i"}},
        {"history to push: not private, not too large", [&] { return one(DBKeeper::getUnProcessHistory()); }, {"d"}},
        {"favourite to push", [&] { return one(DBKeeper::getUnProcessFavourite()); }, {"b"}},
        // f (too large, no key hash) and c (encrypted, no key hash) would be refused by the transfer.
        {"file to move: none the transfer would take", [&] { return one(DBKeeper::getFileProcessHistory()); }, {}},
    };
    for (const ListCase& c : cases) EXPECT_EQ(namesOf(c.query()), c.expected) << c.what;

    // The rows a, b, d, e, f and g; c and h have no local file.
    EXPECT_EQ(DBKeeper::listHistoryCount(false), 6);
    EXPECT_EQ(DBKeeper::listHistoryCount(true), 2);
    EXPECT_EQ(DBKeeper::hashSetOfLocalAllHistory(true), hashesOf({"b", "i"}));
    const auto texts = DBKeeper::getAllHashArray();
    // The image c and the PDF e are left out, but h is in although its file is not here. b has
    // rows in both categories, and the comparison as a set takes no account of order or repeats.
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()), hashesOf({"a", "b", "d", "f", "g", "h", "i"}));
}

TEST_F(HistoryQueriesTest, CountIsCappedAt200AndMinusOneListsAll) {
    // With the 8 seeded history rows this makes 258, and the newest is bulk249 at time 1249.
    for (int n = 0; n < 250; ++n) test::insertRow({.name = "bulk" + std::to_string(n), .time = 1000 + n});
    EXPECT_EQ(DBKeeper::getAllHistoryAtCategory(kCategoryHistory, 500).size(), 200u);
    EXPECT_EQ(DBKeeper::getAllHistoryAtCategory(kCategoryHistory, -1).size(), 258u);
    // The cap has to cut off the oldest rows, so the newest must still come first.
    EXPECT_EQ(DBKeeper::getAllHistoryAtCategory(kCategoryHistory, 500).front().content(), "bulk249");
}

TEST_F(HistoryQueriesTest, LatestClipComparesTheLowerCasedHash) {
    std::string upper = hashOf("i");
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(DBKeeper::isLatestClip(upper));
    EXPECT_FALSE(DBKeeper::isLatestClip(hashOf("h")));
    EXPECT_FALSE(DBKeeper::isLatestClip(std::string()));
    EXPECT_FALSE(DBKeeper::isLatestClip(std::nullopt));
    // An empty table has no latest clip, so even a hash that matched before must now answer false.
    test::clearHistory();
    EXPECT_FALSE(DBKeeper::isLatestClip(hashOf("i")));
    EXPECT_FALSE(DBKeeper::getLatestClip());
}

TEST_F(HistoryQueriesTest, TrimmingKeepsTiesAtTheLimit) {
    HistoryLimits::install([] { return 35; }, {});
    test::clearHistory();
    // The times run from 100 to 135, one row over the limit of 35, so only t0 at 100 has to go.
    for (int n = 0; n < 36; ++n) test::insertRow({.name = "t" + std::to_string(n), .time = 100 + n});
    // This is the oldest row of all, but it belongs to another category and must be neither
    // counted nor deleted.
    test::insertRow({.name = "fav", .time = 1, .category = kCategoryFavourite});
    EXPECT_EQ(namesOf(DBKeeper::cleanupDatabase(kCategoryHistory)), std::vector<std::string>{"t0"});
    EXPECT_EQ(rowCount("category = 'history'"), 35);
    EXPECT_TRUE(DBKeeper::cleanupDatabase(kCategoryHistory).empty()) << "at the limit nothing goes";

    // The 35th newest row (t1) shares its time with a 36th and 37th: all three stay.
    test::insertRow({.name = "tie1", .time = 101});
    test::insertRow({.name = "tie2", .time = 101});
    test::insertRow({.name = "old", .time = 50});
    // Counted from the newest, the 35th row is t1 at 101, so only rows older than 101 are deleted.
    // That leaves 35 + 2 = 37, which means that a trimmed category can stay above its limit.
    EXPECT_EQ(namesOf(DBKeeper::cleanupDatabase(kCategoryHistory)), std::vector<std::string>{"old"});
    EXPECT_EQ(rowCount("category = 'history'"), 37);
    EXPECT_EQ(rowCount("category = 'favourite'"), 1) << "another category is not trimmed";
}

TEST_F(HistoryQueriesTest, ClearingKeepsPositiveFavouritesInBothCategories) {
    // The history row of b has a favourite time too, so it stays along with its favourite row. The
    // deleted records are returned so that a caller still knows which clips went.
    const auto deleted = DBKeeper::clearAllHistory();
    std::set<std::string> names;
    for (const auto& record : deleted) names.insert(record.content().value_or(""));
    EXPECT_EQ(names, (std::set<std::string>{"a", "c", "d", "e", "f", "g", "h"})) << "g's favourite was removed";
    EXPECT_EQ(rowCount(), 3) << "b in both categories and i";
    EXPECT_EQ(rowCount("favourite > 0"), 3);
}

TEST_F(HistoryQueriesTest, SelectThenDeleteAnswersExactlyTheDeletedRows) {
    // Two rows in different categories share one service id, so deleting by that id must answer
    // both.
    test::insertRow({.name = "s1", .time = 10, .historyId = std::string("srv-1")});
    test::insertRow(
        {.name = "s1", .time = 10, .category = kCategoryFavourite, .favourite = 5, .historyId = std::string("srv-1")});
    EXPECT_EQ(DBKeeper::deleteHistoryWithId("srv-1").size(), 2u);
    EXPECT_EQ(rowCount("history_id = 'srv-1'"), 0);

    // The limit is exclusive, so c at exactly 300 stays. a at 100 is the only unmarked history row
    // below it.
    EXPECT_EQ(namesOf(DBKeeper::clearHistoryLessThan(300)), std::vector<std::string>{"a"}) << "b is a favourite";
    // A row is invalid only when its file is neither here nor on the service: h fails both tests,
    // while c can still be fetched.
    DBKeeper::removeInvalidDatas();
    EXPECT_EQ(rowCount("file_hash = '" + hashOf("h") + "'"), 0) << "neither here nor on the service";
    EXPECT_EQ(rowCount("file_hash = '" + hashOf("c") + "'"), 1) << "on the service";

    const auto before = rowCount();
    EXPECT_EQ(static_cast<std::int64_t>(DBKeeper::removeAllData().size()), before);
    EXPECT_EQ(rowCount(), 0);
}

// Clips copied within one second: the capture time keeps its fraction through updates, reads
// and saves, so newest first is the order of copying; whole seconds stay whole where they leave.
TEST_F(HistoryQueriesTest, CopiesWithinOneSecondKeepTheirOrder) {
    test::clearHistory();
    const char* names[] = {"p", "q", "r", "s"};
    for (const char* name : names) test::insertRow({.name = name, .time = 0});
    // p and q share second 2000, and r and s share 2001. Cut to whole seconds, each pair would tie
    // and its order would be open.
    const double times[] = {2000.1, 2000.9, 2001.7, 2001.75};
    // The fractions get in through updateTimestamp, so the write is tested together with the reads
    // that follow.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(DBKeeper::updateTimestamp(times[i], hashOf(names[i])));
    EXPECT_EQ(namesOf(DBKeeper::getAllHistory()), (std::vector<std::string>{"s", "r", "q", "p"}));
    EXPECT_EQ(namesOf(DBKeeper::getAllHistoryAtCategory(kCategoryHistory, 2)), (std::vector<std::string>{"s", "r"}));
    // The limit is compared with its fraction and includes its own value: q at 2000.9 is in, and p
    // at 2000.1 is out although it has the same second.
    EXPECT_EQ(namesOf(DBKeeper::getHistoryGreatThan(2000.9)), (std::vector<std::string>{"q", "r", "s"}));

    // A record read and saved again keeps the fraction; it shows whole seconds to whole-second users.
    auto q = DBKeeper::getAllHistory()[2];
    EXPECT_EQ(q.timestamp(), 2000);
    EXPECT_DOUBLE_EQ(q.exactTimestamp().value_or(0), 2000.9);
    // Setting the second that the record already has must not cut 2000.9 to 2000.0, because q
    // would then fall behind p once saved.
    q.set_timestamp(2000);  // the same second, from a peer: the fraction stays
    q.save();
    EXPECT_EQ(namesOf(DBKeeper::getAllHistory()), (std::vector<std::string>{"s", "r", "q", "p"}));
    EXPECT_EQ(q.toDictionary().at("timestamp"), 2000);
    // This change is not saved, so the row of q still holds 2000.9 when the order is checked
    // below.
    q.set_timestamp(2002);  // a later second replaces it
    EXPECT_DOUBLE_EQ(q.exactTimestamp().value_or(0), 2002.0);

    // A row stored with a whole-second time still reads and orders.
    test::insertRow({.name = "w", .time = 2001});
    // Taken as 2001.0, w belongs between q at 2000.9 and r at 2001.7.
    EXPECT_EQ(namesOf(DBKeeper::getAllHistory()), (std::vector<std::string>{"s", "r", "w", "q", "p"}));
    EXPECT_EQ(DBKeeper::getAllHistory()[2].timestamp(), 2001);
}

TEST_F(HistoryQueriesTest, RowsByHashAndCategory) {
    EXPECT_TRUE(DBKeeper::historyExist(hashOf("b")));
    // With a category, only that row goes. Without one, as in the second call, the rows of all
    // categories go.
    EXPECT_TRUE(DBKeeper::deleteClipItem(hashOf("b"), kCategoryHistory));
    EXPECT_TRUE(DBKeeper::historyExist(hashOf("b"))) << "the favourite row remains";
    EXPECT_TRUE(DBKeeper::deleteClipItem(hashOf("b")));
    EXPECT_FALSE(DBKeeper::historyExist(hashOf("b")));

    // Makes a the newest clip, which is why getLatestClip returns it in the checks that follow.
    EXPECT_TRUE(DBKeeper::updateTimestamp(5000, hashOf("a")));
    EXPECT_EQ(DBKeeper::getAllHistory().front().content(), "a");
    EXPECT_TRUE(DBKeeper::setFavourite(77, hashOf("a")));
    EXPECT_TRUE(DBKeeper::updateHistoryID(std::string("srv-a"), 12, hashOf("a")));
    DBKeeper::setRemoteFileReady(1, hashOf("a"), std::string("key-1"));
    const auto a = DBKeeper::getLatestClip();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->favourite(), 77);
    EXPECT_EQ(a->history_id(), "srv-a");
    EXPECT_EQ(a->file_id(), 12);
    EXPECT_EQ(a->file_ready(), 1);
    EXPECT_EQ(a->key_hash(), "key-1");

    // Everything that ties the clip to the service is cleared together: id, key hash, file id and
    // ready flag. The time stays, so a is still the latest.
    DBKeeper::setLocalHistoryOnly(hashOf("a"));
    const auto detached = DBKeeper::getLatestClip();
    EXPECT_FALSE(detached->history_id());
    EXPECT_FALSE(detached->key_hash());
    EXPECT_EQ(detached->file_id(), 0);
    EXPECT_EQ(detached->file_ready(), 0);

    DBKeeper::setLocalFileOkWithHash(hashOf("h"));
    EXPECT_EQ(DBKeeper::listHistoryCount(false), 6) << "a, d, e, f, g and now h";
}

TEST_F(HistoryQueriesTest, RekeyingDetachesOtherKeysDropsAbsentFilesAndMarksForPush) {
    test::clearHistory();
    test::insertRow(
        {.name = "other", .time = 10, .ready = 1, .keyHash = std::string("old"), .historyId = std::string("1")});
    test::insertRow(
        {.name = "same", .time = 20, .ready = 1, .keyHash = std::string("new"), .historyId = std::string("2")});
    test::insertRow({.name = "plain", .time = 30, .ready = 1, .historyId = std::string("3")});
    test::insertRow({.name = "absent", .time = 40, .local = 0});
    test::insertRow({.name = "fav", .time = 5, .category = kCategoryFavourite, .favourite = 5});
    test::insertRow({.name = "unfav", .time = 6, .category = kCategoryFavourite, .favourite = -5});
    // The 31 rows at times 100 to 130 are all newer than the named ones above, so the newest 30
    // are n1 to n30, and n0 just misses.
    for (int n = 0; n < 31; ++n) test::insertRow({.name = "n" + std::to_string(n), .time = 100 + n});

    // Only rows that carry a different key hash are detached. "other" has "old" and loses its
    // service id, "same" already has "new" and keeps it, and "plain" has none.
    DBKeeper::setLocalOnlyWithoutKeyHash("new");

    // Asks for the full list with -1, as a capped one could hide a row. Null means that the row is
    // gone, which is what the check on "absent" wants.
    const auto byName = [](const std::string& name) {
        std::optional<HistoryModel> found;
        for (const auto& record : DBKeeper::getAllHistoryAtCategory(kCategoryHistory, -1)) {
            if (record.content() == name) found = record;
        }
        return found;
    };
    EXPECT_FALSE(byName("other")->history_id());
    EXPECT_EQ(byName("other")->file_ready(), 0);
    EXPECT_EQ(byName("same")->history_id(), "2");
    EXPECT_EQ(byName("same")->key_hash(), "new");
    EXPECT_EQ(byName("plain")->history_id(), "3") << "rows without a key hash stay attached";
    EXPECT_FALSE(byName("absent"));
    EXPECT_EQ(rowCount("category = 'favourite' and change_timestamp > 0"), 1) << "only the positive favourite";
    EXPECT_EQ(rowCount("category = 'history' and change_timestamp > 0"), 30) << "the newest 30";
    EXPECT_EQ(byName("n0")->change_timestamp(), 0.0) << "the 31st newest is not marked";
}

// The counts the panel shows are kept by the connection, not counted: after every kind of write
// they still equal a count of the rows.
TEST_F(HistoryQueriesTest, CountsStayInStepWithEveryKindOfWrite) {
    auto run = [](const std::string& sql) {
        // The statement is copied into the closure, because it runs only later, when the string
        // passed to `run` no longer exists.
        return [sql] { DBObject::inDatabase([&](Database& db) { ASSERT_TRUE(db.executeUpdate(sql)); }); };
    };
    auto saved = [](const std::string& name, const char* category, int local) {
        // Captures by copy for the same reason: the write happens long after this helper has
        // returned.
        return [=] {
            HistoryModel record;
            record.set_content(name);
            record.set_file_hash(hashOf(name));
            record.set_category(category);
            record.set_type("text_txt+enc");
            record.set_local_file_ok(local);
            record.save();
        };
    };
    // The order matters, as each write builds on the rows left by those before it: n2 is inserted
    // before its file arrives, and n3 is saved before it is saved again. The replace removes the
    // old row of b and adds a new one, so the count must not rise by one. The insert with a taken
    // key must change nothing.
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"insert here", [] { test::insertRow({.name = "n1", .time = 1000}); }},
        {"insert not here", [] { test::insertRow({.name = "n2", .time = 1001, .local = 0}); }},
        {"insert favourite", [] { test::insertRow({.name = "n1", .time = 1002, .category = kCategoryFavourite}); }},
        {"file arrives", [] { DBKeeper::setLocalFileOkWithHash(hashOf("n2")); }},
        {"file goes", run("update History set local_file_ok = 0 where file_hash = '" + hashOf("a") + "'")},
        {"category moves", run("update History set category = 'favourite' where file_hash = '" + hashOf("d") + "'")},
        {"record saved anew", saved("n3", kCategoryHistory, 1)},
        {"record saved again", saved("n3", kCategoryHistory, 1)},
        {"record replaced in place", run("replace into History (content, file_hash, category, local_file_ok) values "
                                         "('b', '" +
                                         hashOf("b") + "', 'history', 1)")},
        {"failed insert of a taken key",
         [] {
             DBObject::inDatabase([](Database& db) {
                 EXPECT_FALSE(
                     db.executeUpdate("insert into History (content, file_hash, category, local_file_ok) "
                                      "values ('x', ?, 'history', 1)",
                                      {hashOf("b")}));
             });
         }},
        {"one deleted", [] { DBKeeper::deleteClipItem(hashOf("e"), kCategoryHistory); }},
        {"history cleared", [] { DBKeeper::clearAllHistory(); }},
        {"all deleted", [] { DBKeeper::removeAllData(); }},
    };
    for (const auto& [what, write] : writes) {
        write();
        // Both counts are compared after each write, because moving a row to the other category
        // has to lower one and raise the other.
        EXPECT_EQ(DBKeeper::listHistoryCount(false), rowCount("category = 'history' and local_file_ok = 1")) << what;
        EXPECT_EQ(DBKeeper::listHistoryCount(true), rowCount("category = 'favourite' and local_file_ok = 1")) << what;
    }
}

// The statements that follow every capture visit the rows they answer, not the whole table: with
// thousands of rows that none of them selects, each takes a handful of steps.
TEST_F(HistoryQueriesTest, ListsAndSelectionsDoNotWalkTheWholeTable) {
    DBObject::inDatabase([](Database& db) {
        // One transaction holds all 3000 inserts, as otherwise each insert would be committed by
        // itself.
        db.executeStatements("begin;");
        for (int i = 0; i < 3000; ++i) {
            // Older than the seed, no push mark, no service file: in no selection's answer.
            db.executeUpdate(
                "insert into History (content, timeStamp, file_hash, type, file_id, local_file_ok, "
                "file_ready) values ('filler', ?, ?, 'text_txt+enc', 999, 1, 0)",
                {i % 90, hashOf("filler" + std::to_string(i))});
        }
        db.executeStatements("commit;");
    });
    // SQLite takes a plain function pointer, and only a lambda without captures converts to one.
    // Statics can be used in it without being captured.
    static std::mutex mutex;
    static std::int64_t mostSteps = 0;
    const auto profile = [](unsigned, void*, void* statement, void*) {
        std::lock_guard lock(mutex);
        // For a profile event the third argument is the statement that has just finished. The step
        // count covers the work of SQLite's virtual machine, so it does not depend on the speed of
        // the computer, as a time limit would.
        const auto steps = sqlite3_stmt_status(static_cast<sqlite3_stmt*>(statement), SQLITE_STMTSTATUS_VM_STEP, 0);
        // One call may run several statements, and the most costly one is what counts.
        mostSteps = std::max<std::int64_t>(mostSteps, steps);
        return 0;
    };
    const std::vector<std::pair<const char*, std::function<void()>>> statements = {
        {"menu favourites", [] { DBKeeper::getAllHistoryAtCategory(kCategoryFavourite, 200); }},
        {"menu history", [] { DBKeeper::getAllHistory(); }},
        {"panel count", [] { DBKeeper::listHistoryCount(false); }},
        {"panel first row of favourites", [] { DBKeeper::getHistoriesWithLine(0, true); }},
        {"history to push", [] { DBKeeper::getUnProcessHistory(); }},
        {"favourite to push", [] { DBKeeper::getUnProcessFavourite(); }},
        {"file to move", [] { DBKeeper::getFileProcessHistory(); }},
    };
    for (const auto& [what, statement] : statements) {
        // The trace is set in a call of its own, since the DBKeeper call enters the database
        // itself. It is removed right after, so only that call is measured.
        DBObject::inDatabase(
            [&](Database& db) { sqlite3_trace_v2(db.handle(), SQLITE_TRACE_PROFILE, profile, nullptr); });
        mostSteps = 0;
        statement();
        DBObject::inDatabase([](Database& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });
        std::lock_guard lock(mutex);
        // Visiting each filler row would take at least one step apiece, so a walk through the
        // whole table cannot stay below 3000.
        EXPECT_LT(mostSteps, 3000) << what;
    }
}

TEST_F(HistoryQueriesTest, WithoutAClipDatabaseEverythingIsNeutral) {
    // Closes the connection that the other tests share, and this test does not open it again.
    // Queries then answer with empty lists, null or 0 and updates with false, so callers need no
    // check of their own for a database that is not open.
    DBFetcher::sharedInstance().close();
    EXPECT_TRUE(DBKeeper::getAllHistory().empty());
    EXPECT_FALSE(DBKeeper::getLatestClip());
    EXPECT_EQ(DBKeeper::listHistoryCount(false), 0);
    EXPECT_FALSE(DBKeeper::updateTimestamp(1, hashOf("a")));
    EXPECT_TRUE(DBKeeper::clearAllHistory().empty());
    EXPECT_FALSE(DBKeeper::historyExist(hashOf("a")));
}

}  // namespace
}  // namespace tessaly
