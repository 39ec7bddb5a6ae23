/*
 * Checks a key-value store that keeps each value sealed in a database row. Stores are opened with
 * keys derived from a start byte, while the raw helpers use a connection of their own, so a test
 * can look at or plant the very bytes in the column. The static calls setObject, getObject and
 * removeKey work on the store last given to install, so a test installs its own store before using
 * them.
 */
#include "core/plist/KeyedArchive.h"
#include "store/db/DatabaseQueue.h"
#include "store/kv/EncryptStore.h"
#include "tests/core/plist/ArchiveFixtures.h"
#include "tests/support/TempHome.h"
#include "vault/crypto/vault_crypto.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

const std::string kKey = "max_history_count_42";

// Bytes count up from the start value, so keyOf(0) and keyOf(100) differ at each position.
Bytes keyOf(std::uint8_t first) {
    Bytes key(CE_KEY_BYTES);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
    return key;
}

// Seals without going through a store, which lets a test make values under a key that the store
// does not have.
Bytes sealWith(const Bytes& key, const Bytes& plain) {
    unsigned char* out = nullptr;
    std::size_t length = 0;
    // An EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(ce_encrypt_data(plain.data(), plain.size(), &out, &length, key.data()), 0);
    Bytes sealed(out, out + length);
    // The buffer is allocated by the call above and owned here, so it is released once its bytes
    // are copied.
    free(out);
    return sealed;
}

class EncryptStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = test::makeTempHome();
        path_ = (home_ / "KVStore.db").string();
    }
    void TearDown() override { fs::remove_all(home_); }

    // Each call opens the same file again, so two calls with different start bytes give two stores
    // with different keys over the same rows.
    std::unique_ptr<EncryptStore> openStore(std::uint8_t keyStart = 0) {
        return std::make_unique<EncryptStore>(path_, keyOf(keyStart));
    }
    // The raw column, read over a connection of its own.
    std::optional<Bytes> rawBlob(const std::string& key) {
        std::optional<Bytes> blob;
        auto queue = DatabaseQueue::open(path_);
        queue->inDatabase([&](Database& db) {
            auto rows = db.executeQuery("select data from store where key = ?", {key});
            if (rows.next()) blob = rows.dataForColumn("data");
        });
        return blob;
    }
    // The statement creates no table, so a store must have been opened on this path before.
    void writeRawBlob(const std::string& key, const Bytes& blob) {
        auto queue = DatabaseQueue::open(path_);
        queue->inDatabase([&](Database& db) {
            db.executeUpdate("replace into store (key, data) values(?, ?)", {key, blob});
        });
    }
    // Counts rows without decrypting, which tells a deleted value from one that is there but
    // cannot be read.
    bool rowExists(const std::string& key) {
        std::optional<std::int64_t> count;
        auto queue = DatabaseQueue::open(path_);
        queue->inDatabase(
            [&](Database& db) { count = db.intForQuery("select count(*) from store where key = ?", {key}); });
        return count.value_or(0) > 0;
    }

    fs::path home_;
    std::string path_;
};

TEST_F(EncryptStoreTest, NumberRoundTripsAsAFreshlySealedArchive) {
    EncryptStore::install(openStore());
    EncryptStore::setObject(PlistValue(1000), kKey);

    const auto read = EncryptStore::getObject(kKey);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->integer());
    EXPECT_EQ(*read->integer(), 1000);

    const Bytes archived = archive(PlistValue(1000)).value();
    const auto first = rawBlob(kKey);
    ASSERT_TRUE(first);
    // Sealing adds 41 bytes whatever the length, so 100 bytes of plaintext would take 141.
    EXPECT_EQ(first->size(), archived.size() + 41);
    EXPECT_EQ(EncryptStore::sharedInstance().decrypt(first), archived) << "the plaintext is the keyed archive";

    EncryptStore::setObject(PlistValue(1000), kKey);
    const auto second = rawBlob(kKey);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size(), first->size());
    // Equal values give different blobs, so two stored values can be compared only after
    // decryption.
    EXPECT_NE(*second, *first) << "each write seals with a fresh header";
}

TEST_F(EncryptStoreTest, ReadsAValueArchivedElsewhere) {
    EncryptStore::install(openStore());
    // setKey stores the bytes as given, without archiving them, so getObject has to read an
    // archive that setObject did not make.
    EncryptStore::sharedInstance().setKey(kKey, fixtures::kArchivedNumber1000);
    const auto read = EncryptStore::getObject(kKey);
    ASSERT_TRUE(read && read->integer());
    EXPECT_EQ(*read->integer(), 1000);
}

TEST_F(EncryptStoreTest, DamagedOrForeignValuesReadAsAbsent) {
    const Bytes plain = archive(PlistValue(1000)).value();
    const Bytes sealed = sealWith(keyOf(0), plain);
    auto flipped = [&](std::size_t offset) {
        Bytes copy = sealed;
        copy[offset] ^= 0x01;
        return copy;
    };
    struct Case {
        const char* what;
        Bytes blob;
    };
    // An empty value already takes 41 bytes, so 40 are too short for any value. The copy cut by
    // one byte is long enough and has to fail on its content instead.
    const Case cases[] = {
        {"header byte changed", flipped(0)},
        {"ciphertext byte changed", flipped(24)},
        {"tag byte changed", flipped(sealed.size() - 1)},
        {"sealed with another key", sealWith(keyOf(100), plain)},
        {"cut to 40 bytes", Bytes(sealed.begin(), sealed.begin() + 40)},
        {"cut by one byte", Bytes(sealed.begin(), sealed.end() - 1)},
    };
    auto store = openStore();
    for (const Case& c : cases) {
        // The write goes over another connection while the store is open, so getKey has to look at
        // the row again each time.
        writeRawBlob(kKey, c.blob);
        EXPECT_FALSE(store->getKey(kKey)) << c.what;
    }
    // Planted in the same way as the damaged ones, this value shows that the damage made them fail
    // and not the planting.
    writeRawBlob(kKey, sealed);
    EXPECT_EQ(store->getKey(kKey), plain) << "the intact value still reads";

    writeRawBlob(kKey, sealWith(keyOf(0), {}));
    const auto empty = store->getKey(kKey);
    ASSERT_TRUE(empty) << "41 bytes hold an empty value, which is not a failure";
    EXPECT_TRUE(empty->empty());
    // The move leaves `store` empty, so from here on the value is reached through the shared
    // instance.
    EncryptStore::install(std::move(store));
    EXPECT_FALSE(EncryptStore::getObject(kKey)) << "an empty value is no archive";

    EncryptStore::sharedInstance().setKey(kKey, toBytes("not an archive"));
    EXPECT_FALSE(EncryptStore::getObject(kKey));
}

TEST_F(EncryptStoreTest, EmptyDataDeletesAndEmptyKeysDoNothing) {
    auto store = openStore();
    store->setKey(kKey, toBytes("value"));
    ASSERT_TRUE(rowExists(kKey));

    store->setKey(kKey, Bytes{});
    EXPECT_FALSE(rowExists(kKey));
    // The value is put back first, so that the null write also has a row to delete.
    store->setKey(kKey, toBytes("value"));
    store->setKey(kKey, std::nullopt);
    EXPECT_FALSE(rowExists(kKey));

    store->setKey("", toBytes("value"));
    EXPECT_FALSE(rowExists(""));
    EXPECT_FALSE(store->getKey(""));

    store->setKey(kKey, toBytes("value"));
    EncryptStore::install(std::move(store));
    EncryptStore::removeKey(kKey);
    EXPECT_FALSE(rowExists(kKey));
    EXPECT_FALSE(EncryptStore::getObject(""));
}

TEST_F(EncryptStoreTest, ValuesSurviveReopeningWithTheSameKeyOnly) {
    openStore()->setKey(kKey, toBytes("value"));
    EXPECT_EQ(openStore()->getKey(kKey), toBytes("value"));
    // The row is still there, but under another key it reads as absent.
    EXPECT_FALSE(openStore(100)->getKey(kKey));
}

TEST_F(EncryptStoreTest, NonDatabaseFileIsReplacedByAnEmptyStore) {
    {
        std::ofstream out(path_, std::ios::binary);
        // The text lacks the header that begins a SQLite file, so it cannot be opened as a
        // database.
        out << std::string(4096, 'x');
    }
    auto store = openStore();
    ASSERT_TRUE(store->isOpen());
    EXPECT_FALSE(store->getKey(kKey));
    store->setKey(kKey, toBytes("value"));
    EXPECT_EQ(store->getKey(kKey), toBytes("value"));
}

TEST_F(EncryptStoreTest, WithoutDatabaseOrKeyNothingIsKept) {
    // SQLite creates a database file but not the folder for it, so this open has to fail.
    EncryptStore unopenable((home_ / "missing-folder" / "KVStore.db").string(), keyOf(0));
    EXPECT_FALSE(unopenable.isOpen());
    unopenable.setKey(kKey, toBytes("value"));
    EXPECT_FALSE(unopenable.getKey(kKey));

    // The path is usable here, so whatever fails below is due to the absent key alone.
    EncryptStore keyless(path_, std::nullopt);
    EXPECT_FALSE(keyless.canRead()) << "an absent value means unknown here";
    keyless.setKey(kKey, toBytes("value"));
    EXPECT_FALSE(keyless.getKey(kKey));
    EXPECT_FALSE(keyless.encrypt(toBytes("value")));
}

}  // namespace
}  // namespace tessaly
