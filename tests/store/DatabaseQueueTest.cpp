/*
 * These tests pin down the contract of DatabaseQueue: blocks get the database one at a time in
 * order of arrival, and failures come back as false or empty values. Each test opens its own queue
 * on a file in a fresh folder and works through inDatabase, whose result tells whether the block
 * ran. Typed reads, keyed files and the alarm for a full disk are checked through the Database
 * handed to the block.
 */
#include "store/db/DatabaseQueue.h"
#include "store/db/StorageAlarm.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

class DatabaseQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder; the
        // removal below clears what an earlier run with the same id may have left.
        folder_ = fs::temp_directory_path() / ("tessaly-dbqueue-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        path_ = (folder_ / "test.db").string();
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
    std::string path_;
};

TEST_F(DatabaseQueueTest, BoundValuesAndTypedReads) {
    auto queue = DatabaseQueue::open(path_);
    ASSERT_TRUE(queue);
    EXPECT_TRUE(queue->inDatabase([](Database& db) {
        // A failed ASSERT inside a block returns from the block alone, not from the test, so the
        // code after inDatabase still runs.
        ASSERT_TRUE(db.executeStatements("create table t (i INTEGER, r REAL, s TEXT, b BLOB, n TEXT);"));
        const std::optional<std::string> none;
        // The text would end the literal and drop the table if it were pasted into the SQL. Bound
        // as a value, it must come back unchanged.
        const std::string quote = "it's; drop table t; --";
        // 5,000,000,000 is beyond the 32-bit limit of 2,147,483,647, so a narrowing on the way in
        // or out would show. The empty optional is stored as NULL.
        ASSERT_TRUE(db.executeUpdate("insert into t values (?, ?, ?, ?, ?)",
                                     {std::int64_t{5'000'000'000}, 2.5, quote, Bytes{0, 1, 2}, none}));
        EXPECT_EQ(db.changes(), 1);
        EXPECT_EQ(db.lastInsertRowId(), 1);
        ResultSet rows = db.executeQuery("select * from t where s = ?", {quote});
        ASSERT_TRUE(rows.next());
        // Column names match whatever their case: "I" finds the column declared as i.
        EXPECT_EQ(rows.int64ForColumn("I"), 5'000'000'000);
        EXPECT_EQ(rows.doubleForColumn("r"), 2.5);
        EXPECT_EQ(rows.stringForColumn("s"), quote);
        EXPECT_EQ(rows.dataForColumn("b"), (Bytes{0, 1, 2}));
        EXPECT_TRUE(rows.columnIsNull("n"));
        EXPECT_FALSE(rows.stringForColumn("n"));
        EXPECT_EQ(rows.columnIndex("missing"), -1);
        EXPECT_FALSE(rows.next());
        EXPECT_EQ(db.intForQuery("select count(*) from t"), 1);
        // The row exists but holds NULL, which has to read as no value, not as 0.
        EXPECT_FALSE(db.intForQuery("select n from t"));
        EXPECT_TRUE(db.tableExists("T"));
        EXPECT_FALSE(db.tableExists("u"));
        EXPECT_TRUE(db.columnExists("R", "t"));
        EXPECT_FALSE(db.columnExists("x", "t"));
    }));
}

TEST_F(DatabaseQueueTest, FailuresAreExplicit) {
    auto queue = DatabaseQueue::open(path_);
    ASSERT_TRUE(queue);
    queue->inDatabase([](Database& db) {
        EXPECT_FALSE(db.executeUpdate("not sql"));
        EXPECT_NE(db.lastErrorCode(), SQLITE_OK);
        db.executeStatements("create table t (x TEXT NOT NULL);");
        EXPECT_FALSE(db.executeUpdate("insert into t values (?)", {nullptr}));
        EXPECT_FALSE(db.executeUpdate("insert into t values (?)", {}));  // wrong number of values
        EXPECT_FALSE(db.executeUpdate("insert into t values (?)", {"a", "b"}));
        ResultSet rows = db.executeQuery("select * from missing");
        // A query that fails still returns a ResultSet, and stepping through it is allowed: it
        // simply has no rows.
        EXPECT_FALSE(rows.isValid());
        EXPECT_FALSE(rows.next());
        // None of the three refused inserts may have left a row behind.
        EXPECT_EQ(db.intForQuery("select count(*) from t"), 0);
    });
    EXPECT_FALSE(DatabaseQueue::open((folder_ / "no" / "such" / "folder.db").string()));
}

TEST_F(DatabaseQueueTest, BlockOnItsOwnQueueIsRefused) {
    auto queue = DatabaseQueue::open(path_);
    ASSERT_TRUE(queue);
    auto other = DatabaseQueue::open((folder_ / "other.db").string());
    bool innerRan = false;
    bool otherRan = false;
    EXPECT_TRUE(queue->inDatabase([&](Database&) {
        // The outer block holds the turn until it returns, so waiting for another turn on the same
        // thread would never end. The call is refused at once with false. A different queue has
        // its own turn and may be nested.
        EXPECT_FALSE(queue->inDatabase([&](Database&) { innerRan = true; }));
        EXPECT_TRUE(other->inDatabase([&](Database&) { otherRan = true; }));
    }));
    EXPECT_FALSE(innerRan);
    EXPECT_TRUE(otherRan);
    EXPECT_TRUE(queue->inDatabase([](Database&) {})) << "the queue still works after a refusal";
}

TEST_F(DatabaseQueueTest, BlocksRunOneAtATimeInArrivalOrder) {
    auto queue = DatabaseQueue::open(path_);
    ASSERT_TRUE(queue);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // Deliberately a plain vector: the queue's own exclusion is what guards it, and the joins
    // below come before it is read.
    std::vector<int> order;
    std::atomic<bool> firstHolding{false};
    // Tickets count every arrival, including the one being served. The first thread draws ticket 1
    // and waiter i draws ticket i + 1, so a count of 5 means the holder and all four waiters have
    // arrived.
    const auto drawn = [&](std::uint64_t count) {
        while (queue->ticketsDrawn() < count) std::this_thread::yield();
    };
    // The first holds the turn until the four others wait for theirs, each having drawn its
    // ticket before the next one starts.
    std::thread first([&] {
        queue->inDatabase([&](Database&) {
            firstHolding = true;
            drawn(5);
            order.push_back(0);
        });
    });
    while (!firstHolding) std::this_thread::yield();
    std::vector<std::thread> waiting;
    for (int i = 1; i <= 4; ++i) {
        waiting.emplace_back([&, i] {
            queue->inDatabase([&, i](Database&) {
                if (++inside > 1) overlapped = true;
                order.push_back(i);
                --inside;
            });
        });
        // Starting the next thread only now fixes the arrival order: for i = 2 the loop goes on
        // once three tickets are drawn.
        drawn(static_cast<std::uint64_t>(i) + 1);
    }
    first.join();
    for (auto& thread : waiting) thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(DatabaseQueueTest, ClosedQueueRunsNothing) {
    auto queue = DatabaseQueue::open(path_);
    ASSERT_TRUE(queue);
    queue->close();
    EXPECT_FALSE(queue->isOpen());
    bool ran = false;
    EXPECT_FALSE(queue->inDatabase([&](Database&) { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST_F(DatabaseQueueTest, KeyedFileOpensOnlyWithItsKey) {
    const Bytes key(361, 0xA5);
    {
        // The scope closes this connection, so the reads below start from the file and not from a
        // connection that already has the key.
        auto queue = DatabaseQueue::open(path_);
        queue->inDatabase([&](Database& db) {
            // The key is set before the first statement, so the table is written under it from the
            // start.
            ASSERT_TRUE(db.setKey(key));
            ASSERT_TRUE(db.executeStatements("create table secret (x TEXT); insert into secret values ('hidden');"));
        });
    }
    const auto readWith = [&](const Bytes& candidate) {
        auto queue = DatabaseQueue::open(path_);
        std::optional<std::string> value;
        queue->inDatabase([&](Database& db) {
            // An empty candidate skips setKey altogether, which tries the file as an ordinary
            // unkeyed database.
            if (!candidate.empty()) db.setKey(candidate);
            value = db.stringForQuery("select x from secret");
        });
        return value;
    };
    EXPECT_EQ(readWith(key), "hidden");
    Bytes wrong = key;
    // One flipped bit in the last byte, 0xA5 to 0xA4, must be enough to fail, so the key counts to
    // its very end.
    wrong.back() ^= 1;
    EXPECT_FALSE(readWith(wrong));
    EXPECT_FALSE(readWith({}));
}

TEST_F(DatabaseQueueTest, AFullDiskRaisesTheStorageAlarmOnce) {
    std::vector<StorageAlarm::Reason> told;
    StorageAlarm::resetForTesting();
    StorageAlarm::install([&](StorageAlarm::Reason reason) { told.push_back(reason); });
    auto queue = DatabaseQueue::open(path_);
    queue->inDatabase([](Database& db) {
        // The file may not grow past its few pages: as a full disk answers.
        ASSERT_TRUE(db.executeStatements("create table t (x); pragma max_page_count = 3;"));
        for (int i = 0; i < 3; ++i) {
            // With SQLite's default 4096-byte pages, three pages hold 12,288 bytes, so a value of
            // 20,000 cannot fit. Each of the three inserts fails, but the alarm may be told just
            // once.
            EXPECT_FALSE(db.executeUpdate("insert into t values (?)", {std::string(20000, 'x')}));
        }
    });
    EXPECT_EQ(told, std::vector<StorageAlarm::Reason>{StorageAlarm::Reason::DiskFull});
    StorageAlarm::resetForTesting();
}

}  // namespace
}  // namespace tessaly
