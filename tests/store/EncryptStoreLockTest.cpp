#include "store/db/DatabaseQueue.h"
#include "store/kv/EncryptStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

// Its own program: nothing here registers the full-text extension, whose loading would read the
// file at open; so the integrity check is the first read and meets the lock.
namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(EncryptStoreLock, ALockedFileIsNotDamage) {
    const fs::path home = test::makeTempHome();
    const std::string path = (home / "KVStore.db").string();
    const Bytes key(32, 9);
    EncryptStore(path, key).setKey("max_history_count_42", toBytes("1000"));
    {
        // Another process holds the file while this one starts.
        auto holder = DatabaseQueue::open(path);
        holder->inDatabase([](Database& db) { ASSERT_TRUE(db.executeStatements("BEGIN EXCLUSIVE;")); });
        EncryptStore whileLocked(path, key);
        EXPECT_FALSE(whileLocked.canRead());
        EXPECT_FALSE(whileLocked.getKey("max_history_count_42"));
        holder->inDatabase([](Database& db) { db.executeStatements("COMMIT;"); });
    }
    EXPECT_EQ(EncryptStore(path, key).getKey("max_history_count_42"), toBytes("1000"));
    fs::remove_all(home);
}

}  // namespace
}  // namespace tessaly
