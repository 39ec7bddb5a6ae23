/*
 * Checks how the clip database is opened, backed up, repaired and filled from an older file, by
 * launching DBFetcher again and again on files in a temporary home. Constructing a DBFetcher
 * stands for one launch, and its destruction closes the file, so the inner blocks mark where a
 * launch ends. A second launch is often made just to get a backup that holds the rows of the
 * first. Launches that must end the process run in a child through EXPECT_EXIT, and the parent
 * then examines the files they left. The case that needs a child without a shared instance has to
 * come before the one that opens that instance in the test process.
 */
#include "platform/InstallSecrets.h"
#include "platform/Queues.h"
#include "store/db/ClipSchema.h"
#include "store/db/DBFetcher.h"
#include "store/db/IntegrityVerdict.h"
#include "tests/support/StoreTestEnvironment.h"
#include "tests/support/Waits.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Two different values in the form of a file hash, 32 hexadecimal digits. Neither is the hash of
// empty input, which the store drops on opening.
const char* kHash = "0123456789abcdef0123456789abcdef";
const char* kOtherHash = "fedcba9876543210fedcba9876543210";

// Reads the bytes unchanged, for comparing a file before and after a launch. A file that can't be
// opened gives an empty string, not an error.
std::string readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Checks both levels: that the work ran on the database at all, and that the insert itself
// succeeded. A failure leaves only this helper, and the test goes on.
void insertClip(DBFetcher& fetcher, const std::string& hash, const std::string& category) {
    ASSERT_TRUE(fetcher.inDatabase([&](Database& db) {
        EXPECT_TRUE(db.executeUpdate("insert into History (content, file_hash, category) values ('c', ?, ?)",
                                     {hash, category}));
    }));
}

// Gives each row as "hash/category". Both columns must be non-null, as they are dereferenced
// unchecked. Being a set, the result hides order and repeats, and it is empty as well when the
// database couldn't be used.
std::set<std::string> rowsOf(DBFetcher& fetcher) {
    std::set<std::string> rows;
    fetcher.inDatabase([&](Database& db) {
        ResultSet result = db.executeQuery("select file_hash, category from History");
        while (result.next()) rows.insert(*result.stringForColumn(0) + "/" + *result.stringForColumn(1));
    });
    return rows;
}

// The schema table is joined into the statement because SQL can't bind a table name; the type is
// bound. Pass sqlite_schema for what is stored in the file and sqlite_temp_schema for what belongs
// to the open connection only.
std::set<std::string> schemaNames(DBFetcher& fetcher, const char* schema, const char* type) {
    std::set<std::string> names;
    fetcher.inDatabase([&](Database& db) {
        ResultSet result = db.executeQuery(std::string("select name from ") + schema + " where type = ?", {type});
        while (result.next()) names.insert(*result.stringForColumn(0));
    });
    return names;
}

// Gives each case a home folder of its own, so that its first DBFetcher is a true first launch
// unless the case puts files there beforehand.
class DBFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = test::installTestPlatform();
        root_ = test::dataRoot(home_);
        dbPath_ = root_ / "clipboard.db";
    }
    void TearDown() override { fs::remove_all(home_); }

    // Throws when the tmp folder doesn't exist, so at least one launch has to come first. The
    // order of the files is unspecified.
    std::vector<fs::path> tmpFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(root_ / "tmp")) files.push_back(entry.path());
        return files;
    }

    fs::path home_;
    fs::path root_;
    fs::path dbPath_;
};

TEST_F(DBFetcherTest, FirstLaunchCreatesFileBackupAndSchema) {
    DBFetcher fetcher;
    ASSERT_TRUE(fetcher.isOpen());
    EXPECT_EQ(fetcher.path(), dbPath_.string());
    EXPECT_TRUE(fs::exists(dbPath_));
    EXPECT_TRUE(fs::exists(root_ / "backups" / "clipboard.db"));
    EXPECT_EQ(schemaNames(fetcher, "sqlite_schema", "table").count("History"), 1u);
    EXPECT_EQ(schemaNames(fetcher, "sqlite_schema", "table").count("search"), 1u);
    EXPECT_EQ(schemaNames(fetcher, "sqlite_schema", "table").count("search_fts"), 1u);
    // Compares the whole set, so an index added to the schema has to be added here too. The
    // sqlite_autoindex entry is made by SQLite itself for a uniqueness constraint of the search
    // table.
    EXPECT_EQ(schemaNames(fetcher, "sqlite_schema", "index"),
              (std::set<std::string>{"History_file_hash_category", "idx_timestamp_desc", "idx_file_hash",
                                     "idx_category_timestamp", "idx_push_marked", "idx_file_transfer",
                                     "sqlite_autoindex_search_1"}));
    EXPECT_EQ(schemaNames(fetcher, "sqlite_schema", "trigger"),
              (std::set<std::string>{"search_insert", "search_del", "search_update"}));
    // Temporary triggers vanish with their connection, so every launch has to create them again;
    // they never appear in the file's own schema.
    EXPECT_EQ(schemaNames(fetcher, "sqlite_temp_schema", "trigger"),
              (std::set<std::string>{"history_delete", "history_counts_replace", "history_counts_insert",
                                     "history_counts_delete", "history_counts_update"}));
    fetcher.inDatabase([](Database& db) {
        EXPECT_EQ(db.stringForQuery("pragma journal_mode;"), "wal");
        EXPECT_EQ(db.intForQuery("select count(*) from pragma_table_info('History')"), 16);
    });
    // Encrypted: the file does not start with the plain SQLite header.
    fetcher.close();
    // A plain SQLite file begins with these 15 characters and a zero byte. The comparison leaves
    // the zero byte out.
    EXPECT_NE(readAll(dbPath_).substr(0, 15), "SQLite format 3");
}

TEST_F(DBFetcherTest, OpeningAFileOfAnEarlierLayoutAddsTheQueryIndexes) {
    const std::set<std::string> queryIndexes = {"idx_category_timestamp", "idx_push_marked", "idx_file_transfer"};
    {
        DBFetcher first;
        insertClip(first, kHash, "history");
        // Turns a current file into one of the earlier layout by dropping the three indexes, with
        // a row in it to show that adding them again loses no data.
        first.inDatabase([&](Database& db) {
            for (const auto& name : queryIndexes) ASSERT_TRUE(db.executeUpdate("drop index " + name));
        });
    }
    DBFetcher second;
    std::set<std::string> present;
    // Keeps only the three names in question, so this case doesn't break when other indexes come
    // or go.
    for (const auto& name : schemaNames(second, "sqlite_schema", "index")) {
        if (queryIndexes.count(name)) present.insert(name);
    }
    EXPECT_EQ(present, queryIndexes);
    EXPECT_EQ(rowsOf(second), std::set<std::string>{std::string(kHash) + "/history"});
}

TEST_F(DBFetcherTest, DatabaseFilesAreTheOwnersOnly) {
    ::umask(022);
    { DBFetcher first; }
    // The launch before it leaves a backup for this one to set aside in tmp, and the insert makes
    // SQLite use its -wal and -shm companions. Both files exist only while the connection is open,
    // so the check runs with it open.
    DBFetcher second;
    insertClip(second, kHash, "history");
    // With the umask of 022 set above, an ordinary new file would be readable by everyone (0644).
    // Finding 0600 shows that the store narrows the rights itself and doesn't lean on the umask.
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    for (const fs::path& file : {dbPath_, fs::path(dbPath_.string() + "-wal"), fs::path(dbPath_.string() + "-shm"),
                                 root_ / "backups" / "clipboard.db"}) {
        EXPECT_EQ(fs::status(file).permissions(), ownerOnly) << file;
    }
    for (const fs::path& file : tmpFiles()) EXPECT_EQ(fs::status(file).permissions(), ownerOnly) << file;
}

TEST_F(DBFetcherTest, TextLeavesTheIndexWithTheLastRowOfItsHash) {
    DBFetcher fetcher;  // the launch that creates the full-text tables
    insertClip(fetcher, kHash, "history");
    insertClip(fetcher, kHash, "favourite");
    const auto indexed = [&] {
        // Starts from -1 so that a query that couldn't run is told apart from a count of 0, which
        // is the expected end of this case.
        std::int64_t count = -1;
        fetcher.inDatabase([&](Database& db) {
            count = db.intForQuery("select count(*) from search where hash = ?", {kHash}).value_or(-1);
        });
        return count;
    };
    ASSERT_TRUE(fetcher.inDatabase([](Database& db) {
        EXPECT_TRUE(db.executeUpdate("insert into search (hash, txt) values (?, 'some text')", {kHash}));
    }));
    // Two rows share the hash and one indexed text. Deleting the first must leave the text,
    // because the favourite still needs it; only the second deletion may take it away.
    fetcher.inDatabase([](Database& db) { db.executeUpdate("delete from History where category = 'history'"); });
    EXPECT_EQ(indexed(), 1) << "the favourite row still carries the hash";
    fetcher.inDatabase([](Database& db) { db.executeUpdate("delete from History where category = 'favourite'"); });
    EXPECT_EQ(indexed(), 0);
}

TEST_F(DBFetcherTest, ReopenDropsEmptyInputAndUnknownCategoryRows) {
    {
        DBFetcher fetcher;
        insertClip(fetcher, kHash, "history");
        insertClip(fetcher, kHash, "favourite");
        insertClip(fetcher, "d41d8cd98f00b204e9800998ecf8427e", "history");
        insertClip(fetcher, kOtherHash, "trash");
    }
    // The cleaning happens on opening: of four rows, the one with the MD5 of empty input and the
    // one in the category "trash" go. The same hash in two known categories counts as two rows,
    // and both stay.
    DBFetcher reopened;
    EXPECT_EQ(rowsOf(reopened),
              (std::set<std::string>{std::string(kHash) + "/history", std::string(kHash) + "/favourite"}));
}

TEST_F(DBFetcherTest, FullTextIndexWorksAfterReopeningTheEncryptedFile) {
    { DBFetcher first; }
    DBFetcher reopened;
    // SQLite knows custom tokenizers and functions per connection, so they have to be registered
    // again on a file that already has its full-text tables. Searching 中文 by its full pinyin and
    // by its initials shows that they were.
    insertClip(reopened, kHash, "history");
    ASSERT_TRUE(reopened.inDatabase([](Database& db) {
        EXPECT_TRUE(db.executeUpdate("insert into search (hash, txt) values (?, '中文 text')", {kHash}));
        EXPECT_EQ(db.intForQuery("select count(*) from search_fts where search_fts match simple_query('zhongwen')"), 1);
        EXPECT_EQ(db.intForQuery("select count(*) from search_fts where search_fts match simple_query('zw')"), 1);
    }));
}

TEST_F(DBFetcherTest, PreviousBackupsArePrunedToTheThreeNewest) {
    for (int launch = 0; launch < 6; ++launch) DBFetcher fetcher;
    std::size_t previousBackups = 0;
    // Each match adds 1, as ends_with gives a bool; other files in tmp don't count. Six launches
    // replace the backup often enough for more than three old ones to pile up without pruning.
    for (const fs::path& file : tmpFiles()) previousBackups += file.string().ends_with(".clipboard.db");
    EXPECT_EQ(previousBackups, 3u);
}

TEST_F(DBFetcherTest, BackupHoldsEveryCommittedRow) {
    {
        DBFetcher fetcher;
        insertClip(fetcher, kHash, "history");
    }
    { DBFetcher second; }  // its backup copy is of the file holding the row
    // Puts the backup in the place of the database. The companions of the old file must go as
    // well, since SQLite would otherwise take them for those of the restored one. A row that had
    // been only in the write-ahead log when the copy was made would now be absent.
    fs::copy_file(root_ / "backups" / "clipboard.db", dbPath_, fs::copy_options::overwrite_existing);
    fs::remove(dbPath_.string() + "-wal");
    fs::remove(dbPath_.string() + "-shm");
    DBFetcher restored;
    EXPECT_EQ(rowsOf(restored), std::set<std::string>{std::string(kHash) + "/history"});
}

// One way to ruin the database. The name becomes part of the test's name, so it may hold only
// letters and digits; make is a plain function pointer, so its lambda can't capture anything.
struct Damage {
    const char* name;
    void (*make)(const fs::path& database);
};

// Adds the parameter to the fixture, so each kind of damage runs the same case in a fresh home.
class DamagedDatabaseTest : public DBFetcherTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedDatabaseTest, IsMovedAsideAndTheBackupPutBack) {
    {
        DBFetcher fetcher;
        insertClip(fetcher, kHash, "history");
    }
    { DBFetcher second; }
    // Taken after the second launch, whose backup already contains the row. The repaired database
    // has to match it byte for byte.
    const std::string backup = readAll(root_ / "backups" / "clipboard.db");

    fs::remove(dbPath_);
    GetParam().make(dbPath_);
    // Companions that fit neither the damaged file nor the backup. If they stayed, they would lie
    // next to the restored database at the next launch.
    std::ofstream(dbPath_.string() + "-wal") << "stale wal";
    std::ofstream(dbPath_.string() + "-shm") << "stale shm";
    const std::string damaged = readAll(dbPath_);
    // Empties tmp, so that whatever is found there afterwards was put there by the launch under
    // test.
    for (const fs::path& file : tmpFiles()) fs::remove(file);

    // The launch runs in a child process. It must repair the files and exit with 1 from inside the
    // constructor; a constructor that simply returned would fail the case. The empty pattern
    // accepts any error output.
    EXPECT_EXIT({ DBFetcher fetcher; }, ::testing::ExitedWithCode(1), "");

    EXPECT_EQ(readAll(dbPath_), backup);
    EXPECT_FALSE(fs::exists(dbPath_.string() + "-wal"));
    EXPECT_FALSE(fs::exists(dbPath_.string() + "-shm"));
    // SQLite may drop stale companions when it closes the file; whatever is left goes along.
    std::set<std::string> asideContents;
    for (const fs::path& file : tmpFiles()) asideContents.insert(readAll(file));
    // Files are recognised by content, because the names given to them aren't part of what is
    // checked here. Nothing of the damaged file may be lost or altered.
    EXPECT_TRUE(asideContents.count(damaged)) << "the damaged file is moved aside unchanged";
    asideContents.erase(damaged);
    for (const auto& content : asideContents) EXPECT_TRUE(content == "stale wal" || content == "stale shm") << content;

    // The launch after the repair is an ordinary one and finds the row from the backup.
    DBFetcher relaunched;
    ASSERT_TRUE(relaunched.isOpen());
    EXPECT_EQ(rowsOf(relaunched), std::set<std::string>{std::string(kHash) + "/history"});
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedDatabaseTest,
    ::testing::Values(Damage{"OtherPassphrase",
                             [](const fs::path& database) {
                                 // A valid database under a key of the right length but other
                                 // bytes, so it is the key that fails and not the format. The
                                 // queue closes at the end of the lambda, before the test reads
                                 // the file.
                                 auto queue = DatabaseQueue::open(database.string());
                                 queue->inDatabase([](Database& db) {
                                     db.setKey(Bytes(platform::InstallSecrets::kDatabasePassphraseSize, 7));
                                     db.executeStatements("create table t (x); insert into t values (1);");
                                 });
                             }},
                      Damage{"NotADatabase",
                             [](const fs::path& database) { std::ofstream(database) << std::string(8192, 'x'); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The verdict decides whether a file is replaced by its backup, so an error that says nothing
// about the contents must not count as damage. With an answer, its text decides, whatever the case
// of "ok"; without one, the error code does, and only "not a database" and "corrupt" mean damage.
TEST(IntegrityVerdictTest, OnlyAWrongKeyOrRealDamageIsDamage) {
    struct Case {
        std::optional<std::string> answer;
        int errorCode;
        IntegrityVerdict verdict;
    };
    for (const Case& c : std::vector<Case>{
             {"ok", SQLITE_OK, IntegrityVerdict::Healthy},
             {"OK", SQLITE_OK, IntegrityVerdict::Healthy},
             {"*** in database main ***\nPage 7: btree page is never used", SQLITE_OK, IntegrityVerdict::Damaged},
             {std::nullopt, SQLITE_NOTADB, IntegrityVerdict::Damaged},
             {std::nullopt, SQLITE_CORRUPT, IntegrityVerdict::Damaged},
             {std::nullopt, SQLITE_IOERR_SHMSIZE, IntegrityVerdict::Unavailable},
             {std::nullopt, SQLITE_IOERR, IntegrityVerdict::Unavailable},
             {std::nullopt, SQLITE_FULL, IntegrityVerdict::Unavailable},
             {std::nullopt, SQLITE_BUSY, IntegrityVerdict::Unavailable},
             {std::nullopt, SQLITE_READONLY, IntegrityVerdict::Unavailable},
             {std::nullopt, SQLITE_CANTOPEN, IntegrityVerdict::Unavailable},
         }) {
        EXPECT_EQ(integrityVerdict(c.answer, c.errorCode), c.verdict) << c.answer.value_or("-") << " " << c.errorCode;
    }
}

// Runs a launch in a child process whose files cannot grow beyond `maximumFileSize` bytes, the
// way a full disk refuses writes; the child exits 0 when the launch ran without storage, 2 when
// it opened the database.
void launchWithFileSizeLimit(rlim_t maximumFileSize) {
    // Growing a file past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error that the store can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    // Sets the soft and the hard limit alike. Neither is lifted again, so this may run only in a
    // child process.
    const rlimit limit{maximumFileSize, maximumFileSize};
    setrlimit(RLIMIT_FSIZE, &limit);
    DBFetcher fetcher;
    // Ends the child without running destructors, so the files stay as the launch left them. A
    // launch that finds damage never gets here: it exits with 1 from the constructor.
    std::_Exit(fetcher.isOpen() ? 2 : 0);
}

TEST_F(DBFetcherTest, FullDiskIsNotDamage) {
    {
        DBFetcher fetcher;
        insertClip(fetcher, kHash, "history");
    }
    { DBFetcher second; }
    const std::string database = readAll(dbPath_);
    const std::string backup = readAll(root_ / "backups" / "clipboard.db");
    // The files in tmp are counted before the failing launch, because one that took the full disk
    // for damage would move the database there.
    const std::size_t tmpCount = tmpFiles().size();

    // The wal-index cannot be sized: the check gets no answer.
    EXPECT_EXIT(launchWithFileSizeLimit(0), ::testing::ExitedWithCode(0), "");

    // The database, its backup and the number of files in tmp must be the same as before, and the
    // launch after it must find the row again.
    EXPECT_EQ(readAll(dbPath_), database);
    EXPECT_EQ(readAll(root_ / "backups" / "clipboard.db"), backup);
    EXPECT_EQ(tmpFiles().size(), tmpCount) << "nothing was moved aside";
    DBFetcher relaunched;
    EXPECT_EQ(rowsOf(relaunched), std::set<std::string>{std::string(kHash) + "/history"});
}

TEST_F(DBFetcherTest, FailedBackupCopyKeepsThePreviousBackup) {
    {
        DBFetcher fetcher;
        fetcher.inDatabase([](Database& db) {
            // 200 rows of 400 characters make at least 80,000 bytes of content, more than the
            // limit of 65,536 used below.
            for (int i = 0; i < 200; ++i) {
                db.executeUpdate("insert into History (content, file_hash) values (?, ?)",
                                 {std::string(400, 'a' + i % 26), std::to_string(i)});
            }
        });
    }
    { DBFetcher second; }
    const std::string backup = readAll(root_ / "backups" / "clipboard.db");
    // The case proves something only if the copy really can't fit, so the size is made sure of
    // first.
    ASSERT_GT(fs::file_size(dbPath_), 65536u);

    // Room for the wal-index, not for a copy of the database.
    EXPECT_EXIT(launchWithFileSizeLimit(65536), ::testing::ExitedWithCode(2), "");

    // The launch opens the database in spite of the failed copy. The earlier backup must be whole,
    // and no partial clipboard.db.new may stay beside it.
    EXPECT_EQ(readAll(root_ / "backups" / "clipboard.db"), backup);
    EXPECT_FALSE(fs::exists(root_ / "backups" / "clipboard.db.new"));
}

TEST_F(DBFetcherTest, DamagedFileStaysWhenTheBackupCannotBeCopied) {
    {
        DBFetcher fetcher;
        insertClip(fetcher, kHash, "history");
    }
    { DBFetcher second; }
    fs::remove(dbPath_);
    std::ofstream(dbPath_) << std::string(8192, 'x');

    // The damage is recognised without writing, so the child exits with 1 and not 0, but at a
    // limit of 0 bytes the backup can't be copied back.
    EXPECT_EXIT(launchWithFileSizeLimit(0), ::testing::ExitedWithCode(1), "");

    // Moving the damaged file away before the copy succeeded would leave no database at all, so it
    // has to stay in place unchanged.
    EXPECT_EQ(readAll(dbPath_), std::string(8192, 'x')) << "the next launch repairs it";
}

// Start-up opens the shared instance on a thread of its own while the tray icon shows.
platform::ManualMainQueue& installManualMainQueue() {
    auto queue = std::make_unique<platform::ManualMainQueue>();
    // The reference is taken before ownership passes to MainQueue. It stays usable as long as the
    // installed queue does, and through it a test decides when posted work runs.
    platform::ManualMainQueue& main = *queue;
    platform::MainQueue::install(std::move(queue));
    return main;
}

bool waitFor(const std::function<bool()>& condition) {
    // Looks every 5 milliseconds for up to 20 seconds and returns false after that, so a
    // background thread that never reports fails the test instead of hanging it.
    return test::pollUntil(condition, std::chrono::seconds(20), std::chrono::milliseconds(5));
}

// Before any case that opens the shared instance: the forked child must make it itself.
TEST_F(DBFetcherTest, DamageFoundInTheBackgroundEndsTheProcessFromTheMainQueue) {
    {
        DBFetcher fetcher;
        insertClip(fetcher, kHash, "history");
    }
    { DBFetcher second; }
    const std::string backup = readAll(root_ / "backups" / "clipboard.db");
    fs::remove(dbPath_);
    std::ofstream(dbPath_) << std::string(8192, 'x');

    // The exit codes tell where the child went wrong: 3 if nothing was posted to the main queue, 4
    // if the backup wasn't back by then, 5 if the opened callback ran despite the damage, and 6 if
    // draining the queue didn't end the process. The expected 1 can come only from the work that
    // drain() runs.
    EXPECT_EXIT(
        {
            platform::ManualMainQueue& main = installManualMainQueue();
            std::atomic<bool> opened{false};
            DBFetcher::openSharedInstanceInBackground([&] { opened = true; });
            if (!waitFor([&] { return main.pending() > 0; })) std::_Exit(3);
            // The backup is back before the process ends, and the process waits for the main thread.
            if (readAll(dbPath_) != backup) std::_Exit(4);
            main.drain();
            std::_Exit(opened ? 5 : 6);
        },
        ::testing::ExitedWithCode(1), "");

    EXPECT_EQ(readAll(dbPath_), backup);
    DBFetcher relaunched;
    EXPECT_EQ(rowsOf(relaunched), std::set<std::string>{std::string(kHash) + "/history"});
}

TEST_F(DBFetcherTest, BackgroundOpenTellsTheMainQueueAndCallersMeanwhileWait) {
    {
        DBFetcher earlier;
        insertClip(earlier, kHash, "history");
    }
    platform::ManualMainQueue& main = installManualMainQueue();
    // Atomic, since the callback must be countable whichever thread runs it; the checks below show
    // that it is the main queue's.
    std::atomic<int> opened{0};
    DBFetcher::openSharedInstanceInBackground([&] { ++opened; });
    DBFetcher& shared = DBFetcher::sharedInstance();  // waits for that open: one open, one connection
    ASSERT_TRUE(shared.isOpen());
    EXPECT_EQ(rowsOf(shared), std::set<std::string>{std::string(kHash) + "/history"});
    EXPECT_TRUE(fs::exists(root_ / "backups" / "clipboard.db"));

    ASSERT_TRUE(waitFor([&] { return main.pending() > 0; }));
    // The database is open by now and the notice is pending, but nobody has drained the queue, so
    // the callback can't have run yet.
    EXPECT_EQ(opened.load(), 0) << "it runs on the main queue only";
    main.drain();
    EXPECT_EQ(opened.load(), 1);

    // Asked again once it is open, it only answers.
    DBFetcher::openSharedInstanceInBackground([&] { ++opened; });
    ASSERT_TRUE(waitFor([&] { return main.pending() > 0; }));
    main.drain();
    EXPECT_EQ(opened.load(), 2);
    // The same address after the second request: it made no new instance, and the reference taken
    // earlier still holds.
    EXPECT_EQ(&DBFetcher::sharedInstance(), &shared);
}

// Several hundred clips over two launches, then one page in the middle of the file damaged.
TEST_F(DBFetcherTest, DamagedPageLosesOnlyTheRowsOnIt) {
    constexpr int kFirstRun = 50;
    constexpr int kRows = 400;
    const auto hashOf = [](int i) {
        char hash[33];
        // 32 digits and the closing zero fill the 33 bytes. Row 0 gets 31 zeros and a 1, so no row
        // has a hash of zeros only.
        std::snprintf(hash, sizeof hash, "%032x", i + 1);
        return std::string(hash);
    };
    const auto insertRows = [&](DBFetcher& fetcher, int from, int to) {
        fetcher.inDatabase([&](Database& db) {
            // Takes the half-open range from "from" up to but not including "to", so calls with 0
            // to 50 and 50 to 400 neither overlap nor leave a gap. Each row is padded by 300
            // characters so that only a few fit on a page.
            for (int i = from; i < to; ++i) {
                ASSERT_TRUE(db.executeUpdate("insert into History (content, timeStamp, file_hash) values (?, ?, ?)",
                                             {"clip " + std::to_string(i) + std::string(300, '.'), i, hashOf(i)}));
                ASSERT_TRUE(db.executeUpdate("insert into search (hash, txt) values (?, ?)",
                                             {hashOf(i), "clip " + std::to_string(i)}));
            }
        });
    };
    {
        DBFetcher fetcher;
        insertRows(fetcher, 0, kFirstRun);
    }
    {
        DBFetcher second;  // its backup holds the first run's rows only
        insertRows(second, kFirstRun, kRows);
    }
    // Closing the last connection writes the log back and deletes it. Were it still there, its
    // pages could stand in for the one about to be damaged, and the damage would have no effect.
    ASSERT_FALSE(fs::exists(dbPath_.string() + "-wal"));
    const std::uintmax_t pages = fs::file_size(dbPath_) / 4096;
    {
        std::fstream file(dbPath_, std::ios::in | std::ios::out | std::ios::binary);
        // Writes into the middle page, 2000 bytes from its start. With 100 pages that is 50 * 4096
        // + 2000 = 206800, and the 64 bytes end well inside the page, so exactly one is hit.
        // Opening for both reading and writing keeps the rest of the file.
        file.seekp(static_cast<std::streamoff>(pages / 2 * 4096 + 2000));
        file.write(std::string(64, '\xA5').data(), 64);
    }

    EXPECT_EXIT({ DBFetcher fetcher; }, ::testing::ExitedWithCode(1), "");

    // The backup knows only the first 50 rows, so putting it back alone would lose 350. Keeping
    // nearly all 400 means that readable rows were taken from the damaged file itself.
    DBFetcher restarted;
    ASSERT_TRUE(restarted.isOpen());
    std::vector<int> missing;
    const std::set<std::string> rows = rowsOf(restarted);
    for (int i = 0; i < kRows; ++i) {
        if (!rows.count(hashOf(i) + "/history")) missing.push_back(i);
    }
    // A page holds about ten of these rows, neighbours in insertion order.
    EXPECT_LE(missing.size(), 12u);
    if (!missing.empty()) {
        // The lost rows must lie close together: rows 200 to 209 differ by 9 and pass, while
        // scattered losses would show that more than the damaged page was given up.
        EXPECT_LT(missing.back() - missing.front(), 12) << "only the rows of one page are lost";
        EXPECT_GE(missing.front(), 0);
    }
    restarted.inDatabase([&](Database& db) {
        EXPECT_EQ(db.stringForQuery("pragma integrity_check;"), "ok");
        // Every indexed text contains "clip", so as many matches as rows in search means that the
        // full-text index agrees with its table after the repair.
        EXPECT_EQ(db.intForQuery("select count(*) from search_fts where search_fts match simple_query('clip')"),
                  db.intForQuery("select count(*) from search"));
        EXPECT_GE(db.intForQuery("select count(*) from search").value_or(0), kRows - 12);
    });
}

// The error lines of ordinary launches: none, when nothing failed.
TEST_F(DBFetcherTest, OrdinaryLaunchesLogNoErrors) {
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    sink->set_level(spdlog::level::err);
    // The sink writes into the local stream above, so it has to leave the default logger before
    // this function ends. pop_back takes off the right one because it was added last.
    spdlog::default_logger()->sinks().push_back(sink);
    {
        DBFetcher first;
        insertClip(first, kHash, "history");
        first.inDatabase([](Database& db) {
            ASSERT_TRUE(db.executeUpdate("insert into search (hash, txt) values (?, 'text')", {kHash}));
            // The index refuses a known clip's text again: expected, not an error.
            EXPECT_FALSE(
                db.executeUpdateRefusingDuplicates("insert into search(hash, txt) values (?, ?);", {kHash, "text"}));
        });
    }
    { DBFetcher second; }
    spdlog::default_logger()->sinks().pop_back();
    EXPECT_EQ(log.str(), "");
}

// The legacy clipDB.sqlite of earlier releases.
class LegacyImportTest : public DBFetcherTest {
protected:
    void makeLegacy(const std::string& statements) {
        // Needed because some cases write the old file before the first launch has made the data
        // folder. The queue closes at the end of the function, so the file is complete when
        // DBFetcher looks for it. No key is set: the old file is plain SQLite.
        fs::create_directories(root_);
        auto queue = DatabaseQueue::open((root_ / "clipDB.sqlite").string());
        queue->inDatabase([&](Database& db) { ASSERT_TRUE(db.executeStatements(statements)); });
    }
    bool legacyExists() const { return fs::exists(root_ / "clipDB.sqlite"); }
};

TEST_F(LegacyImportTest, ThirteenColumnsWithIntegerIdsArrive) {
    // Three old rows with integer ids: 0, which stands for no id, 42, which must arrive as the
    // text "42", and one with the hash of empty input, which must not arrive.
    makeLegacy(clip_schema::createLegacyHistoryTable("History") +
               "insert into History (content, timeStamp, file_hash, type, history_id) values "
               "('a', 10, '0123456789abcdef0123456789abcdef', 'text_txt', 0),"
               "('b', 20, 'fedcba9876543210fedcba9876543210', 'text_txt', 42),"
               "('e', 30, 'd41d8cd98f00b204e9800998ecf8427e', 'text_txt', 7);");
    DBFetcher fetcher;
    EXPECT_FALSE(legacyExists());
    fetcher.inDatabase([](Database& db) {
        ResultSet rows = db.executeQuery("select * from History order by timeStamp");
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.stringForColumn("content"), "a");
        EXPECT_FALSE(rows.stringForColumn("history_id")) << "0 means no service id";
        // The columns the old row was given no value for get theirs on import: the category
        // becomes "history", favourite 0 and key_hash null.
        EXPECT_EQ(rows.stringForColumn("category"), "history");
        EXPECT_EQ(rows.int64ForColumn("favourite"), 0);
        EXPECT_TRUE(rows.columnIsNull("key_hash"));
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.stringForColumn("history_id"), "42");
        EXPECT_FALSE(rows.next()) << "the empty-input row is not imported";
    });
}

TEST_F(LegacyImportTest, ConflictingRowKeepsTheLegacyFile) {
    {
        DBFetcher fetcher;
        insertClip(fetcher, kHash, "history");
    }
    // Its first row has the same hash and category as the clip already stored, its second would
    // fit.
    makeLegacy(clip_schema::createHistoryTable("History") +
               ";insert into History (content, file_hash, category) values ('legacy', '" + kHash +
               "', 'history'), ('other', '" + kOtherHash + "', 'history');");
    DBFetcher fetcher;
    EXPECT_TRUE(legacyExists());
    // One conflict holds back the whole import: the row that would fit isn't taken either, and the
    // stored clip stays as it was. The legacy file remains, so nothing in it is lost.
    EXPECT_EQ(rowsOf(fetcher), std::set<std::string>{std::string(kHash) + "/history"});
}

TEST_F(LegacyImportTest, WithoutHistoryTableIsRemoved) {
    makeLegacy("create table Other (x);");
    DBFetcher fetcher;
    // A readable file with no History table has nothing to import, so it is removed and not looked
    // at again on every launch.
    EXPECT_FALSE(legacyExists());
    EXPECT_TRUE(rowsOf(fetcher).empty());
}

TEST_F(LegacyImportTest, UnreadableFileIsKept) {
    fs::create_directories(root_);
    std::ofstream(root_ / "clipDB.sqlite") << std::string(4096, 'z');
    DBFetcher fetcher;
    // An old file that can't be read must not keep the store from opening, and it isn't deleted,
    // since its contents couldn't be taken over.
    EXPECT_TRUE(fetcher.isOpen());
    EXPECT_TRUE(legacyExists());
}

}  // namespace
}  // namespace tessaly
