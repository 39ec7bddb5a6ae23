/*
 * Damages or locks out an encrypted clip database on disk and checks what later launches keep of
 * the clips. A DBFetcher in its own block stands for one run of the program, and the file is
 * touched only after that block has ended. After damage, the first opening ends its process with
 * code 1 and a second opening finds the repaired store. hashOf, storeTexts and storedTexts share
 * one numbering, so a clip's number alone is enough to write it and to recognise it later.
 */
#include "platform/InstallSecrets.h"
#include "store/db/CipherPages.h"
#include "store/db/DBFetcher.h"
#include "store/db/LeafRecords.h"
#include "store/db/StorageAlarm.h"
#include "store/paths/PathHelper.h"
#include "tests/support/StoreTestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

// Damage that a launch finds in the clip database, and what is kept of the clips.
namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Number 0 gives 31 zeros and a 1, and number 239 ends in f0. The buffer holds 32 digits and the
// terminating null.
std::string hashOf(int i) {
    char hash[33];
    std::snprintf(hash, sizeof hash, "%032x", i + 1);
    return hash;
}

// Text clips as capture stores them: a History row and its full-text row.
void storeTexts(DBFetcher& fetcher, int from, int to) {
    // A failed ASSERT leaves only the function or lambda it stands in, so the calling test carries
    // on after a failed store.
    ASSERT_TRUE(fetcher.inDatabase([&](Database& db) {
        for (int i = from; i < to; ++i) {
            // Each text contains the word "number", on which the full-text counts below rely. The
            // tail runs from 40 to 89 letters, 60 of them for clip 120.
            const std::string text = "text number " + std::to_string(i) + " " + std::string(40 + i % 50, 'w');
            // The time is the clip's number plus a fixed base, so a time limit selects by number.
            // Numbers divisible by 7 (0, 7, 14) become favourites, a rule that storedTexts
            // repeats.
            ASSERT_TRUE(db.executeUpdate(
                "insert into History (content, timeStamp, file_hash, type, category) values (?, ?, ?, 'text', ?)",
                {text, 1700000000 + i, hashOf(i), i % 7 ? "history" : "favourite"}));
            ASSERT_TRUE(db.executeUpdate("insert into search (hash, txt) values (?, ?)", {hashOf(i), text}));
            std::ofstream(*PathHelper::getBaseFilePath(hashOf(i)), std::ios::binary) << text;
        }
    }));
}

// A clip counts only when its hash is found under the category it was stored with, so one restored
// into the wrong category is left out. Duplicate rows collapse in the set.
std::set<int> storedTexts(DBFetcher& fetcher, int count) {
    std::set<std::string> hashes;
    fetcher.inDatabase([&](Database& db) {
        ResultSet rows = db.executeQuery("select file_hash, category from History");
        while (rows.next()) hashes.insert(*rows.stringForColumn(0) + "/" + *rows.stringForColumn(1));
    });
    std::set<int> found;
    for (int i = 0; i < count; ++i) {
        if (hashes.count(hashOf(i) + "/" + (i % 7 ? "history" : "favourite"))) found.insert(i);
    }
    return found;
}

// SQLite numbers pages from 1, so 0 can mean that no such table was found.
std::int64_t rootPageOf(DBFetcher& fetcher, const char* table) {
    std::int64_t root = 0;
    fetcher.inDatabase([&](Database& db) {
        root = db.intForQuery("select rootpage from sqlite_schema where name = ?", {table}).value_or(0);
    });
    return root;
}

// Pages count from 1: page 3 is hit at 2 * 4096 + 2000 = 10192. The exclusive-or changes each of
// the 64 bytes whatever it held, but a second call on the same page would restore it.
void damagePage(const fs::path& database, std::int64_t page) {
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    const std::streamoff at = (page - 1) * 4096 + 2000;
    std::string bytes(64, '\0');
    file.seekg(at);
    file.read(bytes.data(), 64);
    for (char& byte : bytes) byte = static_cast<char>(byte ^ 0x5a);
    // Reading has moved the position on by 64 bytes, and a file stream needs a seek between a read
    // and a write anyway.
    file.seekp(at);
    file.write(bytes.data(), 64);
}

// A leaf page that holds `search` rows (three columns, the hash in the second).
std::int64_t searchLeafPage(const fs::path& database) {
    CipherPages pages(database, platform::InstallSecrets::databasePassphrase());
    const auto source = [&](std::uint32_t number) { return pages.page(number); };
    // Page 1 is left out because SQLite keeps the file header and the schema table there.
    for (std::uint32_t number = 2; number <= pages.pageCount(); ++number) {
        const auto page = pages.page(number);
        if (!page || !leaf_records::isTableLeaf(*page, number)) continue;
        const auto rows = leaf_records::tableLeafRows(*page, number, CipherPages::kUsableSize, source).rows;
        // The size is tested first, so front() is not called on an empty list. A History row has
        // more than three columns, which tells the two tables apart.
        if (rows.size() > 5 && rows.front().values.size() == 3) return number;
    }
    return 0;
}

class DatabaseSalvageTest : public ::testing::Test {
protected:
    // Nothing opens the database here, so each test decides itself when the first run begins.
    void SetUp() override {
        home_ = test::installTestPlatform();
        platform::InstallSecrets::resetForTesting();
        dbPath_ = test::dataRoot(home_) / "clipboard.db";
    }
    void TearDown() override { fs::remove_all(home_); }

    std::string readAll(const fs::path& path) const {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    fs::path home_;
    fs::path dbPath_;
};

// The name ends up in the generated test name, where GoogleTest accepts only letters, digits and
// underscores.
struct InteriorDamage {
    const char* name;
    bool firstPage;  // else the root page of History
};

class InteriorDamageTest : public DatabaseSalvageTest, public ::testing::WithParamInterface<InteriorDamage> {};

// Two runs of 120 texts; the backup holds the first run's. No leaf page of History is touched.
TEST_P(InteriorDamageTest, KeepsEveryClipOfTheIntactLeafPages) {
    constexpr int kClips = 240;
    {
        DBFetcher first;
        storeTexts(first, 0, kClips / 2);
    }
    std::int64_t damaged = 1;
    {
        DBFetcher second;
        storeTexts(second, kClips / 2, kClips);
        // The root page has to be asked for while the database is still intact and open, since the
        // number comes from its own schema.
        if (!GetParam().firstPage) damaged = rootPageOf(second, "History");
    }
    ASSERT_GT(damaged, 0);
    damagePage(dbPath_, damaged);

    // The statement runs in a child process, so its exit does not end the test, while its changes
    // to the files stay for the parent to find. An opening that simply returned would fail here.
    EXPECT_EXIT({ DBFetcher fetcher; }, ::testing::ExitedWithCode(1), "");

    DBFetcher relaunched;
    ASSERT_TRUE(relaunched.isOpen());
    EXPECT_EQ(storedTexts(relaunched, kClips).size(), static_cast<std::size_t>(kClips));
    relaunched.inDatabase([&](Database& db) {
        EXPECT_EQ(db.stringForQuery("pragma integrity_check;"), "ok");
        // A plain count also shows texts put in twice, which the set from storedTexts would hide.
        EXPECT_EQ(db.intForQuery("select count(*) from search"), kClips);
        // One hit for each clip shows that the full-text index was filled along with the table it
        // serves.
        EXPECT_EQ(db.intForQuery("select count(*) from search_fts where search_fts match simple_query('number')"),
                  kClips);
    });
}

INSTANTIATE_TEST_SUITE_P(Pages, InteriorDamageTest,
                         ::testing::Values(InteriorDamage{"HistoryRoot", false}, InteriorDamage{"FirstPage", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// One run only: its backup was taken before any clip was stored.
TEST_F(DatabaseSalvageTest, WithoutAUsableBackupTheClipsGoIntoANewDatabase) {
    constexpr int kClips = 120;
    {
        DBFetcher first;
        storeTexts(first, 0, kClips);
    }
    const std::int64_t searchPage = searchLeafPage(dbPath_);
    // With 0 the damage would be aimed at offset -2096, before the start of the file.
    ASSERT_GT(searchPage, 0);
    damagePage(dbPath_, searchPage);

    EXPECT_EXIT({ DBFetcher fetcher; }, ::testing::ExitedWithCode(1), "");

    DBFetcher relaunched;
    ASSERT_TRUE(relaunched.isOpen());
    // The damaged page belongs to `search`, so all 120 History rows can still be read.
    EXPECT_EQ(storedTexts(relaunched, kClips).size(), static_cast<std::size_t>(kClips));
    relaunched.inDatabase([&](Database& db) {
        EXPECT_EQ(db.stringForQuery("pragma integrity_check;"), "ok");
        // The texts of the damaged page come back from their content files.
        EXPECT_EQ(db.intForQuery("select count(*) from search"), kClips);
        EXPECT_EQ(db.intForQuery("select count(*) from search_fts where search_fts match simple_query('number')"),
                  kClips);
    });
}

TEST_F(DatabaseSalvageTest, DeletedClipsStayDeleted) {
    {
        DBFetcher first;
        storeTexts(first, 0, 20);
    }
    {
        DBFetcher second;
        storeTexts(second, 20, 400);
        // Deleted in bulk: their pages go onto the free list with the rows still on them.
        second.inDatabase([](Database& db) {
            // Removes numbers 100 to 399 and leaves 0 to 99. Only History is touched.
            ASSERT_TRUE(db.executeUpdate("delete from History where timeStamp >= ?", {1700000000 + 100}));
        });
    }
    damagePage(dbPath_, 1);

    EXPECT_EXIT({ DBFetcher fetcher; }, ::testing::ExitedWithCode(1), "");

    DBFetcher relaunched;
    // Fewer than 100 would mean that clips of the second run were lost, and more that deleted rows
    // were read back from free pages.
    EXPECT_EQ(storedTexts(relaunched, 400).size(), 100u);
}

TEST_F(DatabaseSalvageTest, WrongKeyMovesNothing) {
    {
        DBFetcher first;
        storeTexts(first, 0, 5);
    }
    {
        DBFetcher second;
        storeTexts(second, 5, 9);
    }
    const fs::path keyFile = home_ / ".config" / "Tessaly" / "database.key";
    fs::create_directories(keyFile.parent_path());
    {
        std::ofstream key(keyFile, std::ios::binary);
        // The key has the expected length, so only its value is wrong. The bytes run 0, 37, 74 and
        // so on, cut to one byte each.
        for (std::size_t i = 0; i < platform::InstallSecrets::kDatabasePassphraseSize; ++i) key.put(char(i * 37));
    }
    const std::string database = readAll(dbPath_);
    std::vector<StorageAlarm::Reason> told;
    StorageAlarm::resetForTesting();
    StorageAlarm::install([&](StorageAlarm::Reason reason) { told.push_back(reason); });
    // The alarm is not reset between the two launches, so telling it again on the second would add
    // another entry to `told`.
    for (int launch = 0; launch < 2; ++launch) {
        platform::InstallSecrets::resetForTesting();
        DBFetcher withWrongKey;
        EXPECT_FALSE(withWrongKey.isOpen());
        EXPECT_EQ(withWrongKey.unavailable(), DBFetcher::Unavailable::WrongKey);
    }
    EXPECT_EQ(told, std::vector<StorageAlarm::Reason>{StorageAlarm::Reason::WrongKey}) << "told once";
    StorageAlarm::resetForTesting();
    // The file must be the same byte for byte, because a wrong key says nothing about the state of
    // the data.
    EXPECT_EQ(readAll(dbPath_), database);
    // Entries with an extension are accepted. One without an extension would count as something
    // moved into the folder.
    EXPECT_TRUE(fs::is_empty(test::dataRoot(home_) / "tmp") ||
                std::none_of(fs::directory_iterator(test::dataRoot(home_) / "tmp"), fs::directory_iterator(),
                             [](const auto& entry) { return entry.path().extension().empty(); }));

    fs::remove(keyFile);
    platform::InstallSecrets::resetForTesting();
    DBFetcher withRealKey;
    ASSERT_TRUE(withRealKey.isOpen());
    EXPECT_EQ(storedTexts(withRealKey, 9).size(), 9u);
}

TEST_F(DatabaseSalvageTest, ARepairEndedHalfWayLeavesNoCopyBehind) {
    { DBFetcher first; }
    const fs::path tmp = test::dataRoot(home_) / "tmp";
    const fs::path unfinished = tmp / "0A1B2C3D-0000-4000-8000-00000000ABCD.restoring";
    std::ofstream(unfinished) << "half a copy";
    std::ofstream(unfinished.string() + "-journal") << "its journal";
    // This name has the same extension but not the identifier form of the one above, so clearing
    // by extension alone would delete it.
    const fs::path other = tmp / "notes.restoring";
    std::ofstream(other) << "not ours";
    DBFetcher second;
    ASSERT_TRUE(second.isOpen());
    EXPECT_FALSE(fs::exists(unfinished));
    EXPECT_FALSE(fs::exists(unfinished.string() + "-journal"));
    EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace tessaly
