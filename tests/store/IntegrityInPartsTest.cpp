#include "store/db/DatabaseQueue.h"
#include "store/db/IntegrityInParts.h"
#include "tests/support/TempFolder.h"

#include <sqlite3.h>

#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

const Bytes kPassphrase = {'p', 'a', 's', 's', 'p', 'h', 'r', 'a', 's', 'e'};

// A keyed file with what the checks look at: a table with an index, one without a rowid, a
// full-text table over a content table, and a few hundred pages of rows.
void makeDatabase(const std::string& path) {
    auto queue = DatabaseQueue::open(path);
    ASSERT_TRUE(queue);
    queue->inDatabase([](Database& db) {
        ASSERT_TRUE(db.setKey(kPassphrase));
        ASSERT_TRUE(
            db.executeStatements("CREATE TABLE clips (hash TEXT NOT NULL, kind TEXT, body TEXT);"
                                 "CREATE INDEX clips_hash ON clips(hash);"
                                 "CREATE TABLE marks (hash TEXT PRIMARY KEY, at INTEGER) WITHOUT ROWID;"
                                 "CREATE TABLE texts (id INTEGER PRIMARY KEY, txt TEXT);"
                                 "CREATE VIRTUAL TABLE texts_fts USING fts5(txt, content='texts', content_rowid='id');"
                                 "CREATE TABLE spare (filler TEXT);"
                                 "BEGIN;"));
        for (int i = 0; i < 2000; ++i) {
            const std::string n = std::to_string(i);
            const std::string text = "clip number " + n + " of the history " + std::string(200, 'a' + i % 26);
            db.executeUpdate("INSERT INTO clips VALUES (?, 'text', ?)", {"h" + n, text});
            db.executeUpdate("INSERT INTO marks VALUES (?, ?)", {"h" + n, i});
            db.executeUpdate("INSERT INTO texts (id, txt) VALUES (?, ?)", {i + 1, text});
            db.executeUpdate("INSERT INTO spare VALUES (?)", {std::string(300, 'z')});
        }
        ASSERT_TRUE(
            db.executeStatements("INSERT INTO texts_fts (texts_fts) VALUES ('rebuild');"
                                 "COMMIT;"));
    });
}

void alter(const std::string& path, const char* statements) {
    auto queue = DatabaseQueue::open(path);
    queue->inDatabase([&](Database& db) {
        ASSERT_TRUE(db.setKey(kPassphrase));
        ASSERT_TRUE(db.executeStatements(statements)) << db.lastErrorMessage();
    });
}

struct Verdicts {
    IntegrityVerdict whole;
    IntegrityVerdict inParts;
};

// The whole check and the check in parts, each on a fresh connection to the file; `partsPath`
// is where the helpers open their connections.
Verdicts judge(const std::string& path, int helpers, const std::string& partsPath) {
    Verdicts verdicts{};
    auto whole = DatabaseQueue::open(path);
    whole->inDatabase([&](Database& db) {
        db.setKey(kPassphrase);
        verdicts.whole = checkIntegrity(db, probeKey(db));
    });
    whole.reset();
    auto queue = DatabaseQueue::open(path);
    queue->inDatabase([&](Database& db) {
        db.setKey(kPassphrase);
        IntegrityInParts parts(partsPath, kPassphrase, helpers);
        parts.startHelpers();
        EXPECT_EQ(probeKey(db), SQLITE_OK);
        verdicts.inParts = parts.check(db);
    });
    return verdicts;
}

struct Damage {
    const char* name;
    const char* statements;  // run on the healthy file; empty for none
    IntegrityVerdict verdict;
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class IntegrityInPartsTest : public ::testing::TestWithParam<Damage> {
protected:
    void SetUp() override {
        path_ = (folder_.path() / "clips.db").string();
        makeDatabase(path_);
        if (*GetParam().statements) alter(path_, GetParam().statements);
    }
    TempFolder folder_;
    std::string path_;
};

// Each damage is one that a single part alone would find: the parts must hold every check.
const Damage kDamages[] = {
    {"Healthy", "", IntegrityVerdict::Healthy},
    // Pages that no b-tree and no free list holds: found only by a check of the whole file.
    {"PagesNoTableUses",
     "PRAGMA writable_schema = ON; DELETE FROM sqlite_schema WHERE name = 'spare'; PRAGMA writable_schema = OFF;",
     IntegrityVerdict::Damaged},
    // An index whose entries no longer match its table's rows: found only by the table's check.
    {"AnIndexThatDoesNotMatchItsRows",
     "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'CREATE INDEX clips_hash ON clips(kind)' "
     "WHERE name = 'clips_hash'; PRAGMA writable_schema = OFF;",
     IntegrityVerdict::Damaged},
    // A full-text index missing its leaves: found only by the virtual table's own check.
    {"AFullTextIndexMissingItsLeaves", "DELETE FROM texts_fts_data WHERE id > 10;", IntegrityVerdict::Damaged},
};

INSTANTIATE_TEST_SUITE_P(Damages, IntegrityInPartsTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(IntegrityInPartsTest, TheCheckInPartsJudgesAsTheWholeCheck) {
    for (const int helpers : {1, 3}) {
        const Verdicts verdicts = judge(path_, helpers, path_);
        EXPECT_EQ(verdicts.whole, GetParam().verdict);
        EXPECT_EQ(verdicts.inParts, GetParam().verdict) << helpers << " helpers";
    }
}

TEST_P(IntegrityInPartsTest, HelpersThatCannotOpenTheFileLeaveTheVerdictToTheWholeCheck) {
    const Verdicts verdicts = judge(path_, 3, (folder_.path() / "missing.db").string());
    EXPECT_EQ(verdicts.inParts, GetParam().verdict);
}

TEST(IntegrityInPartsSizes, OnlyALargeFileIsCheckedInParts) {
    EXPECT_EQ(IntegrityInParts::helpersFor(0), 0);
    EXPECT_EQ(IntegrityInParts::helpersFor(31ull << 20), 0);
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(IntegrityInParts::helpersFor(32ull << 20), 0);
    }
    EXPECT_LE(IntegrityInParts::helpersFor(1ull << 40), 3);
}

}  // namespace
}  // namespace tessaly
