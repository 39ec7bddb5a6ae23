#include "store/files/ClipFileManager.h"
#include "store/index/IndexManager.h"
#include "store/paths/PathHelper.h"
#include "tests/support/ClipRows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

// Its own program: the first case damages index.db before the index queue is first used.
namespace tessaly {
namespace {

using test::hashOf;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::ClipDatabaseEnvironment);

void storeText(const std::string& name) {
    ClipFileManager::sharedInstance().saveString("text of " + name, hashOf(name));
    test::insertRow({.name = name, .time = 1700000000});
}

std::optional<std::string> indexedText(const std::string& name) {
    std::optional<std::string> text;
    DBObject::inDatabase(
        [&](Database& db) { text = db.stringForQuery("select txt from search where hash = ?", {hashOf(name)}); });
    return text;
}

// Overwrites the file's second page, where the queue table lies.
void damageIndexFile() {
    std::fstream file(*PathHelper::getDataFilePath("index.db"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096);
    file.write(std::string(4096, '\x5a').data(), 4096);
}

TEST(IndexRepair, DamageFoundAtStartRebuildsTheQueueAndRequeuesEveryTextClip) {
    // Stored before the damage, never indexed: their queue rows went with it.
    storeText("earlier one");
    storeText("earlier two");
    { std::ofstream(*PathHelper::getDataFilePath("index.db"), std::ios::binary) << std::string(8192, 'x'); }
    auto& index = IndexManager::sharedInstance();
    ASSERT_TRUE(index.dbqueue());
    for (const char* name : {"new one", "new two"}) {
        storeText(name);
        index.addIndex(hashOf(name));
    }
    ASSERT_TRUE(index.waitUntilIdle());
    for (const char* name : {"earlier one", "earlier two", "new one", "new two"}) {
        EXPECT_EQ(indexedText(name), std::string("text of ") + name) << name;
    }
}

TEST(IndexRepair, DamageFoundByAWriteRebuildsTheQueue) {
    auto& index = IndexManager::sharedInstance();
    storeText("before the damage");
    index.addIndex(hashOf("before the damage"));
    ASSERT_TRUE(index.waitUntilIdle());
    index.dbqueue()->inDatabase([](Database& db) {
        // Every page on disk, none kept in memory: the next write reads the damage.
        db.executeStatements("pragma wal_checkpoint(TRUNCATE);");
        damageIndexFile();
        sqlite3_db_release_memory(db.handle());
    });
    for (const char* name : {"after one", "after two"}) {
        storeText(name);
        index.addIndex(hashOf(name));
    }
    ASSERT_TRUE(index.waitUntilIdle());
    for (const char* name : {"after one", "after two"}) EXPECT_EQ(indexedText(name), std::string("text of ") + name);
    index.dbqueue()->inDatabase([](Database& db) { EXPECT_EQ(db.stringForQuery("pragma integrity_check;"), "ok"); });
}

}  // namespace
}  // namespace tessaly
