/*
 * Runs the index queue and the text search against real database files and content files. A clip's
 * text is saved under its hash, the hash goes into the queue table of index.db, and a worker on
 * q() moves the text into the search table and takes the hash off the queue. Searches then combine
 * those texts with the clip rows, which decide category, order and whether the content is here.
 * The cases share singletons and both databases, so they empty them first. Where the state of the
 * queue before a pass matters, the worker is blocked while the queue is being filled.
 */
#include "store/files/ClipFileManager.h"
#include "store/index/IndexManager.h"
#include "store/index/searchWrapper.h"
#include "store/paths/PathHelper.h"
#include "tests/support/ClipRows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace tessaly {
namespace {

using test::hashOf;
using test::namesOf;

// The variable is there only so that registration runs during static initialization, before the
// tests start. GoogleTest owns the environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::ClipDatabaseEnvironment);

// A text clip whose content file is here, named by its row's content.
void storeText(const std::string& name, const std::string& text, std::int64_t time,
               const std::string& category = kCategoryHistory, int local = 1) {
    // The file is saved under the hash of the name, not of the text, so a case can find a clip
    // again from its name alone. Nothing is queued here; callers do that themselves.
    ClipFileManager::sharedInstance().saveString(text, hashOf(name));
    test::insertRow({.name = name, .time = time, .category = category, .local = local});
}

// Waits until the worker has taken every hash it can (or five seconds have gone by).
void waitForIndex() { IndexManager::sharedInstance().waitUntilIdle(std::chrono::seconds(5)); }

// No row and a row holding NULL both come back as nullopt; present tells them apart. Only the
// first matching row is read, so duplicates don't show here.
std::optional<std::string> indexedText(const std::string& hash, bool* present = nullptr) {
    std::optional<std::string> text;
    bool found = false;
    DBObject::inDatabase([&](Database& db) {
        ResultSet rows = db.executeQuery("select txt from search where hash = ?", {hash});
        found = rows.next();
        if (found) text = rows.stringForColumn(0);
    });
    if (present) *present = found;
    return text;
}

// The queue lies in index.db behind its own dbqueue(), apart from the search table, which is
// reached through DBObject.
std::int64_t queuedRows() {
    std::int64_t count = 0;
    IndexManager::sharedInstance().dbqueue()->inDatabase(
        [&](Database& db) { count = db.intForQuery("select count(*) from queue").value_or(0); });
    return count;
}

// Keeps the index worker busy until released, so that hashes can be queued before it looks.
class HeldWorker {
public:
    // The task blocks q() until release, so work submitted meanwhile lines up behind it. It holds
    // its own shared_future, which keeps the shared state alive even if this object is destroyed
    // before the worker has woken.
    HeldWorker() {
        IndexManager::sharedInstance().q().async([future = release_.get_future().share()] { future.wait(); });
    }
    // Releases at the end of the scope, also when an exception leaves it early, so the worker
    // can't stay blocked for the cases that follow.
    ~HeldWorker() { release(); }
    void release() {
        // A second set_value on the same promise would throw, so the flag lets release() be called
        // by hand and again by the destructor.
        if (!released_) release_.set_value();
        released_ = true;
    }

private:
    std::promise<void> release_;
    bool released_ = false;
};

// What an earlier case of the program left: clips, indexed texts, queued hashes.
void startEmpty() {
    // The empty sync lets tasks already submitted to q() finish before the queue table is emptied.
    test::clearHistory();
    searchWrapper::cleanup();
    IndexManager::sharedInstance().q().sync([] {});
    IndexManager::sharedInstance().dbqueue()->inDatabase([](Database& db) {
        // The trigger has to go first: while it exists it aborts the delete of the row it guards,
        // and that row would survive into the next case.
        db.executeStatements("drop trigger if exists refuse;");
        db.executeUpdate("delete from queue");
    });
}

class IndexQueueTest : public ::testing::Test {
protected:
    void SetUp() override { startEmpty(); }
};

TEST_F(IndexQueueTest, ExitWhileTheWorkerIsBusyEndsCleanly) {
    // A child that starts afresh, so that it has a worker thread of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child has to end with status 0, so a crash or a signal during shutdown fails the case.
    EXPECT_EXIT(
        {
            std::vector<std::string> hashes;
            for (int i = 0; i < 2000; ++i) {
                // Distinct names give distinct hashes, so the backlog is 2000 separate entries,
                // meant to outlast the short sleep.
                const std::string name = "exit-" + std::to_string(i);
                storeText(name, "text " + name, 1000 + i);
                hashes.push_back(hashOf(name));
            }
            IndexManager::sharedInstance().addIndexArray(hashes);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::exit(0);  // static destruction stops the worker mid-backlog
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(IndexQueueTest, QueuedHashesWaitWhileTheClipDatabaseIsClosed) {
    // A child of its own: the clip database stays closed once closed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The worker is held until the clip database is closed, so its first look at the hash comes
    // after the close. The parent sees only the exit status, so the child turns "one row still
    // queued" into 0 and anything else into 1.
    EXPECT_EXIT(
        {
            storeText("late", "queued while the program quits", 1);
            {
                HeldWorker held;
                IndexManager::sharedInstance().addIndex(hashOf("late"));
                DBFetcher::sharedInstance().close();
            }
            IndexManager::sharedInstance().q().sync([] {});
            std::exit(queuedRows() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(IndexQueueTest, QueuedTextsBecomeSearchableByWordsPinyinAndInitials) {
    storeText("report", "quarterly report for the board", 100);
    storeText("city", "北京欢迎你 2026", 200);
    storeText("weather", "上海天气 sunny", 300);
    IndexManager::sharedInstance().addIndex(hashOf("report"));
    IndexManager::sharedInstance().addIndexArray({hashOf("city"), hashOf("weather")});
    waitForIndex();

    // Besides whole words, the queries cover a prefix (quart for quarterly), full pinyin (beijing
    // for 北京) and the first letters of the syllables (shtq for 上海天气, shang hai tian qi). The last
    // one matches nothing.
    const struct {
        const char* query;
        std::vector<std::string> expected;
    } cases[] = {
        {"report", {"report"}}, {"quart", {"report"}},     {"beijing", {"city"}},
        {"bj", {"city"}},       {"shanghai", {"weather"}}, {"shtq", {"weather"}},
        {"北京", {"city"}},     {"2026", {"city"}},        {"tokyo", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(searchWrapper::searchCount(c.query, false), static_cast<std::int64_t>(c.expected.size())) << c.query;
        EXPECT_EQ(namesOf(searchWrapper::searchHistories(c.query, 0, false)), c.expected) << c.query;
    }
    EXPECT_EQ(queuedRows(), 0);
}

TEST_F(IndexQueueTest, TheSameHashQueuedTwiceIsIndexedOnce) {
    storeText("twice", "twice queued", 1);
    {
        // Held so that all four requests are in before the worker can index the first and take it
        // off the queue.
        HeldWorker held;
        IndexManager::sharedInstance().addIndex(hashOf("twice"));
        IndexManager::sharedInstance().addIndex(hashOf("twice"));
        IndexManager::sharedInstance().addIndexArray({hashOf("twice"), hashOf("twice")});
    }
    waitForIndex();
    std::int64_t rows = 0;
    // Counts the whole table, because a lookup by hash would look the same with a duplicate row.
    DBObject::inDatabase([&](Database& db) { rows = db.intForQuery("select count(*) from search_fts").value_or(0); });
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(indexedText(hashOf("twice")), "twice queued");
    EXPECT_EQ(queuedRows(), 0);
}

TEST_F(IndexQueueTest, NewestFirstAndAnIndexedTextIsNeverReplaced) {
    ClipFileManager::sharedInstance().saveString("older", hashOf("older"));
    ClipFileManager::sharedInstance().saveString("newer", hashOf("newer"));
    // Indexed before the trigger below exists, so this insert is not in the log.
    searchWrapper::insert("first text", hashOf("kept"));
    DBObject::inDatabase([](Database& db) {
        // Records the order in which rows reach search. Temporary tables and triggers belong to
        // one connection, so the log sees only inserts made through this one.
        db.executeStatements(
            "create temp table index_order(hash TEXT); create temp trigger log_index after insert on search begin "
            "insert into index_order values (new.hash); end;");
    });
    // The file now differs from the indexed text, so a replacement would show as "second text".
    ClipFileManager::sharedInstance().saveString("second text", hashOf("kept"));
    {
        HeldWorker held;
        IndexManager::sharedInstance().dbqueue()->inDatabase([](Database& db) {
            // Written directly so that the case picks TS itself. The rows go in as 10, 20, 15, so
            // neither insertion order nor its reverse gives the expected order by TS.
            db.executeUpdate("insert into queue(hash, TS) values (?, 10), (?, 20), (?, 15)",
                             {hashOf("older"), hashOf("newer"), hashOf("kept")});
        });
        // Rows put into the table by hand don't wake the worker, so the pass is started
        // explicitly.
        IndexManager::sharedInstance().doIndex();
    }
    waitForIndex();
    std::vector<std::string> order;
    DBObject::inDatabase([&](Database& db) {
        ResultSet rows = db.executeQuery("select hash from index_order order by rowid");
        while (rows.next()) order.push_back(*rows.stringForColumn(0));
    });
    // By TS the order is newer (20), kept (15), older (10). The log lacks kept because its text
    // was already there and no new row was inserted.
    EXPECT_EQ(order, (std::vector<std::string>{hashOf("newer"), hashOf("older")}));
    EXPECT_EQ(indexedText(hashOf("kept")), "first text");
    EXPECT_EQ(queuedRows(), 0) << "a refused insert still leaves the queue";
}

TEST_F(IndexQueueTest, MissingFileIndexesTheEmptyTextAndInvalidTextNull) {
    IndexManager::sharedInstance().addIndex(hashOf("absent"));
    // 0xFF can't occur in UTF-8, so these bytes have no text form. The hash still gets a row, with
    // NULL as its text.
    ClipFileManager::sharedInstance().saveData(Bytes{0xFF, 0xFE, 0x00}, hashOf("binary"));
    IndexManager::sharedInstance().addIndex(hashOf("binary"));
    waitForIndex();
    bool present = false;
    EXPECT_EQ(indexedText(hashOf("absent"), &present), "");
    EXPECT_TRUE(present);
    EXPECT_EQ(indexedText(hashOf("binary"), &present), std::nullopt);
    EXPECT_TRUE(present);

    // The empty text counts as indexed, so queueing the hash again once its file exists changes
    // nothing.
    ClipFileManager::sharedInstance().saveString("arrived later", hashOf("absent"));
    IndexManager::sharedInstance().addIndex(hashOf("absent"));
    waitForIndex();
    EXPECT_EQ(indexedText(hashOf("absent")), "") << "the first text stays";
}

TEST_F(IndexQueueTest, UnacceptableHashesAreNeverQueued) {
    {
        HeldWorker held;
        // An accepted hash is 32 lowercase hex digits. These are, in turn, empty, uppercase, too
        // short, one character too long, and of the right length but ending in g.
        for (const std::string& bad : std::vector<std::string>{"", "ABCDEF0123456789ABCDEF0123456789", "abc",
                                                               hashOf("x") + "0", "0123456789abcdef0123456789abcdeg"}) {
            IndexManager::sharedInstance().addIndex(bad);
            IndexManager::sharedInstance().addIndexArray({bad});
        }
        IndexManager::sharedInstance().addIndexArray({});
    }
    waitForIndex();
    EXPECT_EQ(queuedRows(), 0);
    // An empty queue alone could also mean that a bad hash was accepted, indexed as empty text and
    // removed, so search is counted too. Starting from -1 keeps a failed query from passing as
    // zero.
    std::int64_t indexed = -1;
    DBObject::inDatabase([&](Database& db) { indexed = db.intForQuery("select count(*) from search").value_or(-1); });
    EXPECT_EQ(indexed, 0);
}

TEST_F(IndexQueueTest, ARowThatCannotBeDeletedDoesNotStopOlderRows) {
    const std::string stuck = hashOf("stuck");
    ClipFileManager::sharedInstance().saveString("stuck text", stuck);
    ClipFileManager::sharedInstance().saveString("older text", hashOf("older-than-stuck"));
    {
        HeldWorker held;
        IndexManager::sharedInstance().dbqueue()->inDatabase([&](Database& db) {
            // Makes SQLite refuse to delete this one row from the queue, while other rows can
            // still be removed.
            ASSERT_TRUE(db.executeStatements("create trigger refuse before delete on queue when old.hash = '" + stuck +
                                             "' begin select raise(abort, 'refused'); end;"));
            // The low TS is meant to place this row behind the stuck one, so the worker meets the
            // refusal first and has to get past it.
            db.executeUpdate("insert into queue(hash, TS) values (?, 1)", {hashOf("older-than-stuck")});
        });
        IndexManager::sharedInstance().addIndex(stuck);
    }
    waitForIndex();
    EXPECT_EQ(indexedText(stuck), "stuck text");
    EXPECT_EQ(indexedText(hashOf("older-than-stuck")), "older text");
    EXPECT_EQ(queuedRows(), 1) << "only the stuck row is left";
    // The row is still in the table, yet lastIndex() gives nothing; otherwise the worker would be
    // handed the same hash again and again.
    EXPECT_FALSE(IndexManager::sharedInstance().lastIndex()) << "and it is passed over";
}

TEST(IndexQueueRestartTest, RowsLeftByAnEarlierRunDrainOnTheNextAddIndex) {
    // This case has no fixture, so it empties the shared state itself.
    startEmpty();
    ClipFileManager::sharedInstance().saveString("left over", hashOf("left"));
    ClipFileManager::sharedInstance().saveString("new one", hashOf("new"));
    {
        // A second connection to the same file stands in for the earlier run; it is closed at the
        // end of the block, before the queue is read again.
        auto earlier = DatabaseQueue::open(*PathHelper::getDataFilePath("index.db"));
        ASSERT_TRUE(earlier);
        earlier->inDatabase([](Database& db) {
            db.executeUpdate("create table if not exists queue(hash TEXT UNIQUE, TS INT default 0)");
            db.executeUpdate("insert into queue(hash, TS) values (?, 5)", {hashOf("left")});
        });
    }
    EXPECT_EQ(IndexManager::sharedInstance().lastIndex(), hashOf("left")) << "a restart alone starts nothing";
    // Gives any task that might have been started time to finish, so the count after it shows that
    // the row was really left alone.
    IndexManager::sharedInstance().q().sync([] {});
    EXPECT_EQ(queuedRows(), 1);

    // Only the new hash is added, yet the pass it starts also takes the row with TS 5.
    IndexManager::sharedInstance().addIndex(hashOf("new"));
    waitForIndex();
    EXPECT_EQ(indexedText(hashOf("left")), "left over");
    EXPECT_EQ(indexedText(hashOf("new")), "new one");
}

class SearchTest : public ::testing::Test {
protected:
    // Twelve matching clips a0..a11 (a11 newest); a1, a4 and a7 are also favourites; a2's file is
    // not here; one clip that does not match.
    void SetUp() override {
        test::clearHistory();
        searchWrapper::cleanup();
        for (int n = 0; n < 12; ++n) {
            const std::string name = "a" + std::to_string(n);
            // a2 gets an index text like the others, so only the local flag on its row can keep it
            // out of the results.
            test::insertRow({.name = name, .time = 100 + n, .local = n == 2 ? 0 : 1});
            searchWrapper::insert("meeting notes " + std::to_string(n), hashOf(name));
        }
        for (int n : {1, 4, 7}) {
            // A second row for the same hash, so a1, a4 and a7 each have a history and a favourite
            // row. A search over history must still count them once.
            test::insertRow(
                {.name = "a" + std::to_string(n), .time = 50 + n, .category = kCategoryFavourite, .favourite = 1});
        }
        // The newest clip of all, so it would head the first page if the match were ignored.
        test::insertRow({.name = "other", .time = 500});
        searchWrapper::insert("unrelated", hashOf("other"));
    }
};

TEST_F(SearchTest, CountsAndPagesOfFiveInBothCategories) {
    // Twelve matching hashes less a2 make 11, which gives pages of 5, 5 and 1. The second page
    // therefore steps from a3 to a1.
    EXPECT_EQ(searchWrapper::searchCount("meeting", false), 11) << "once per hash; a2's file is missing";
    EXPECT_EQ(searchWrapper::searchCount("meeting", true), 3);
    EXPECT_EQ(namesOf(searchWrapper::searchHistories("meeting", 0, false)),
              (std::vector<std::string>{"a11", "a10", "a9", "a8", "a7"}));
    EXPECT_EQ(namesOf(searchWrapper::searchHistories("meeting", 1, false)),
              (std::vector<std::string>{"a6", "a5", "a4", "a3", "a1"}));
    EXPECT_EQ(namesOf(searchWrapper::searchHistories("meeting", 2, false)), (std::vector<std::string>{"a0"}));
    EXPECT_TRUE(searchWrapper::searchHistories("meeting", 3, false).empty());

    const auto favourites = searchWrapper::searchHistories("meeting", 0, true);
    EXPECT_EQ(namesOf(favourites), (std::vector<std::string>{"a7", "a4", "a1"}));
    // Names can't tell the two rows of one hash apart; the category shows that the favourite row
    // was returned.
    for (const auto& record : favourites) EXPECT_EQ(record.category(), kCategoryFavourite);
}

TEST_F(SearchTest, EmptyQueryAndBlanksRunNoStatement) {
    std::promise<void> holding;
    std::promise<void> release;
    // Occupies the database until released. A search that ran a statement would wait for it while
    // the release waits for the search, so a regression here hangs instead of failing an
    // expectation.
    std::thread holder([&] {
        DBObject::inDatabase([&](Database&) {
            holding.set_value();
            release.get_future().wait();
        });
    });
    // Without this wait the searches could run before the thread has taken the database, and would
    // prove nothing.
    holding.get_future().wait();
    EXPECT_EQ(searchWrapper::searchCount("", false), 0) << "answered while the database is busy";
    EXPECT_TRUE(searchWrapper::searchHistories("", 0, true).empty());
    // Blanks give the empty match expression, which FTS5 would refuse: no statement runs either.
    EXPECT_EQ(searchWrapper::searchCount("   ", false), 0);
    EXPECT_EQ(searchWrapper::searchCount(" \t\n", true), 0);
    EXPECT_TRUE(searchWrapper::searchHistories("  ", 0, false).empty());
    EXPECT_TRUE(searchWrapper::searchHistories("\t", 1, true).empty());
    release.set_value();
    holder.join();
    // The same query form works again once the database is free, so the zeros above came from the
    // blank queries.
    EXPECT_EQ(searchWrapper::searchCount("meeting", false), 11);
}

TEST_F(SearchTest, NullTextNeverMatchesAndCleanupEmptiesTheIndex) {
    test::insertRow({.name = "nulltext", .time = 900});
    // The NULL row takes the hash, so the insert after it is refused. Had it replaced the NULL,
    // the count would be 12.
    searchWrapper::insert(std::nullopt, hashOf("nulltext"));
    searchWrapper::insert("meeting again", hashOf("nulltext"));
    EXPECT_EQ(searchWrapper::searchCount("meeting", false), 11) << "the NULL text was kept and never matches";

    // The clip rows stay, so the zero counts come from the emptied index alone.
    searchWrapper::cleanup();
    EXPECT_EQ(searchWrapper::searchCount("meeting", false), 0);
    EXPECT_EQ(searchWrapper::searchCount("unrelated", false), 0);
}

}  // namespace
}  // namespace tessaly
