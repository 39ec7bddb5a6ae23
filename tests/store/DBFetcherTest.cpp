#include "tests/support/StoreTestEnvironment.h"
#include "platform/InstallSecrets.h"
#include "store/db/ClipSchema.h"
#include "store/db/DBFetcher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

const char* kHash = "0123456789abcdef0123456789abcdef";
const char* kOtherHash = "fedcba9876543210fedcba9876543210";

std::string readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void insertClip(DBFetcher& fetcher, const std::string& hash, const std::string& category) {
    ASSERT_TRUE(fetcher.inDatabase([&](Database& db) {
        EXPECT_TRUE(db.executeUpdate("insert into History (content, file_hash, category) values ('c', ?, ?)",
                                     {hash, category}));
    }));
}

std::set<std::string> rowsOf(DBFetcher& fetcher) {
    std::set<std::string> rows;
    fetcher.inDatabase([&](Database& db) {
        ResultSet result = db.executeQuery("select file_hash, category from History");
        while (result.next()) rows.insert(*result.stringForColumn(0) + "/" + *result.stringForColumn(1));
    });
    return rows;
}

std::set<std::string> schemaNames(DBFetcher& fetcher, const char* schema, const char* type) {
    std::set<std::string> names;
    fetcher.inDatabase([&](Database& db) {
        ResultSet result = db.executeQuery(std::string("select name from ") + schema + " where type = ?", {type});
        while (result.next()) names.insert(*result.stringForColumn(0));
    });
    return names;
}

class DBFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = test::installTestPlatform();
        root_ = test::dataRoot(home_);
        dbPath_ = root_ / "clipboard.db";
    }
    void TearDown() override { fs::remove_all(home_); }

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
    EXPECT_EQ(schemaNames(fetcher, "sqlite_schema", "index"),
              (std::set<std::string>{"History_file_hash_category", "idx_timestamp_desc", "idx_file_hash",
                                     "sqlite_autoindex_search_1"}));
    EXPECT_EQ(schemaNames(fetcher, "sqlite_schema", "trigger"),
              (std::set<std::string>{"search_insert", "search_del", "search_update"}));
    EXPECT_EQ(schemaNames(fetcher, "sqlite_temp_schema", "trigger"), std::set<std::string>{"history_delete"});
    fetcher.inDatabase([](Database& db) {
        EXPECT_EQ(db.stringForQuery("pragma journal_mode;"), "wal");
        EXPECT_EQ(db.intForQuery("select count(*) from pragma_table_info('History')"), 16);
    });
    // Encrypted: the file does not start with the plain SQLite header.
    fetcher.close();
    EXPECT_NE(readAll(dbPath_).substr(0, 15), "SQLite format 3");
}

TEST_F(DBFetcherTest, TextLeavesTheIndexWithTheLastRowOfItsHash) {
    DBFetcher fetcher;  // the launch that creates the full-text tables
    insertClip(fetcher, kHash, "history");
    insertClip(fetcher, kHash, "favourite");
    const auto indexed = [&] {
        std::int64_t count = -1;
        fetcher.inDatabase([&](Database& db) {
            count = db.intForQuery("select count(*) from search where hash = ?", {kHash}).value_or(-1);
        });
        return count;
    };
    ASSERT_TRUE(fetcher.inDatabase([](Database& db) {
        EXPECT_TRUE(db.executeUpdate("insert into search (hash, txt) values (?, 'some text')", {kHash}));
    }));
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
    DBFetcher reopened;
    EXPECT_EQ(rowsOf(reopened), (std::set<std::string>{std::string(kHash) + "/history", std::string(kHash) + "/favourite"}));
}

TEST_F(DBFetcherTest, FullTextIndexWorksAfterReopeningTheEncryptedFile) {
    { DBFetcher first; }
    DBFetcher reopened;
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
    for (const fs::path& file : tmpFiles()) previousBackups += file.string().ends_with(".clipboard.db");
    EXPECT_EQ(previousBackups, 3u);
}

TEST_F(DBFetcherTest, BackupHoldsEveryCommittedRow) {
    {
        DBFetcher fetcher;
        insertClip(fetcher, kHash, "history");
    }
    { DBFetcher second; }  // its backup copy is of the file holding the row
    fs::copy_file(root_ / "backups" / "clipboard.db", dbPath_, fs::copy_options::overwrite_existing);
    fs::remove(dbPath_.string() + "-wal");
    fs::remove(dbPath_.string() + "-shm");
    DBFetcher restored;
    EXPECT_EQ(rowsOf(restored), std::set<std::string>{std::string(kHash) + "/history"});
}

struct Damage {
    const char* name;
    void (*make)(const fs::path& database);
};

class DamagedDatabaseTest : public DBFetcherTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedDatabaseTest, IsMovedAsideAndTheBackupPutBack) {
    {
        DBFetcher fetcher;
        insertClip(fetcher, kHash, "history");
    }
    { DBFetcher second; }
    const std::string backup = readAll(root_ / "backups" / "clipboard.db");

    fs::remove(dbPath_);
    GetParam().make(dbPath_);
    std::ofstream(dbPath_.string() + "-wal") << "stale wal";
    std::ofstream(dbPath_.string() + "-shm") << "stale shm";
    const std::string damaged = readAll(dbPath_);
    for (const fs::path& file : tmpFiles()) fs::remove(file);

    EXPECT_EXIT({ DBFetcher fetcher; }, ::testing::ExitedWithCode(1), "");

    EXPECT_EQ(readAll(dbPath_), backup);
    EXPECT_FALSE(fs::exists(dbPath_.string() + "-wal"));
    EXPECT_FALSE(fs::exists(dbPath_.string() + "-shm"));
    // SQLite may drop stale companions when it closes the file; whatever is left goes along.
    std::set<std::string> asideContents;
    for (const fs::path& file : tmpFiles()) asideContents.insert(readAll(file));
    EXPECT_TRUE(asideContents.count(damaged)) << "the damaged file is moved aside unchanged";
    asideContents.erase(damaged);
    for (const auto& content : asideContents) EXPECT_TRUE(content == "stale wal" || content == "stale shm") << content;

    DBFetcher relaunched;
    ASSERT_TRUE(relaunched.isOpen());
    EXPECT_EQ(rowsOf(relaunched), std::set<std::string>{std::string(kHash) + "/history"});
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedDatabaseTest,
    ::testing::Values(Damage{"OtherPassphrase",
                             [](const fs::path& database) {
                                 auto queue = DatabaseQueue::open(database.string());
                                 queue->inDatabase([](Database& db) {
                                     db.setKey(Bytes(platform::InstallSecrets::kDatabasePassphraseSize, 7));
                                     db.executeStatements("create table t (x); insert into t values (1);");
                                 });
                             }},
                      Damage{"NotADatabase",
                             [](const fs::path& database) {
                                 std::ofstream(database) << std::string(8192, 'x');
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

// The legacy clipDB.sqlite of earlier releases.
class LegacyImportTest : public DBFetcherTest {
protected:
    void makeLegacy(const std::string& statements) {
        fs::create_directories(root_);
        auto queue = DatabaseQueue::open((root_ / "clipDB.sqlite").string());
        queue->inDatabase([&](Database& db) { ASSERT_TRUE(db.executeStatements(statements)); });
    }
    bool legacyExists() const { return fs::exists(root_ / "clipDB.sqlite"); }
};

TEST_F(LegacyImportTest, ThirteenColumnsWithIntegerIdsArrive) {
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
    makeLegacy(clip_schema::createHistoryTable("History") +
               ";insert into History (content, file_hash, category) values ('legacy', '" + kHash +
               "', 'history'), ('other', '" + kOtherHash + "', 'history');");
    DBFetcher fetcher;
    EXPECT_TRUE(legacyExists());
    EXPECT_EQ(rowsOf(fetcher), std::set<std::string>{std::string(kHash) + "/history"});
}

TEST_F(LegacyImportTest, WithoutHistoryTableIsRemoved) {
    makeLegacy("create table Other (x);");
    DBFetcher fetcher;
    EXPECT_FALSE(legacyExists());
    EXPECT_TRUE(rowsOf(fetcher).empty());
}

TEST_F(LegacyImportTest, UnreadableFileIsKept) {
    fs::create_directories(root_);
    std::ofstream(root_ / "clipDB.sqlite") << std::string(4096, 'z');
    DBFetcher fetcher;
    EXPECT_TRUE(fetcher.isOpen());
    EXPECT_TRUE(legacyExists());
}

}  // namespace
}  // namespace tessaly
