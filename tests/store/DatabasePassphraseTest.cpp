/*
 * These tests check what happens to encrypted data when its secret is unusable or cannot be had:
 * it must stay unopened and untouched, never be given a fresh secret. A usual test first creates
 * data under a working keychain, then installs a locked one and resets the cached secrets, which
 * stands in for a restart. Reopening must then fail until the old secret is written back. The
 * order matters, since the keychain, the secrets and the notice handlers are process-wide state.
 */
#include "platform/InstallSecrets.h"
#include "platform/Keychain.h"
#include "store/db/DBFetcher.h"
#include "store/db/StorageAlarm.h"
#include "store/desktop/StorageNotice.h"
#include "store/desktop/UserNotice.h"
#include "store/kv/EncryptStore.h"
#include "store/paths/PathHelper.h"
#include "tests/support/StoreTestEnvironment.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

// Its own executable: the installation secrets are read once per process.
namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(DatabasePassphrase, UnusablePassphraseLeavesTheFileAlone) {
    const fs::path home = test::installTestPlatform();
    const fs::path root = test::dataRoot(home);
    fs::create_directories(home / ".config" / "Tessaly");
    fs::create_directories(root);
    // Both streams are temporaries, so each file is flushed and closed at the end of its
    // statement, before the fetcher looks at them.
    std::ofstream(home / ".config" / "Tessaly" / "database.key") << "too short";
    std::ofstream(root / "clipboard.db") << "whatever is there";
    DBFetcher fetcher;
    EXPECT_FALSE(fetcher.isOpen());
    EXPECT_FALSE(fetcher.inDatabase([](Database&) {}));
    std::ifstream file(root / "clipboard.db");
    // The open must fail without replacing or initialising the file: a user's database may still
    // be readable once the right passphrase returns.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), "whatever is there");
    fs::remove_all(home);
}

TEST(DatabasePassphrase, NewPassphraseNeverJudgesAnExistingDatabase) {
    const fs::path home = test::installTestPlatform();
    const fs::path root = test::dataRoot(home);
    platform::InstallSecrets::resetForTesting();
    {
        // The inner scope closes this connection before the file is read, so the bytes kept for
        // comparison are those of a database at rest.
        DBFetcher first;
        ASSERT_TRUE(first.isOpen());
    }
    std::ifstream before(root / "clipboard.db", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());

    // The keyring that held the passphrase is locked, refuses, or did not answer in time.
    platform::Keychain::install(platform::makeMemoryKeychain(true));
    // Without this reset the passphrase cached for the first fetcher would still be used, and the
    // second would open.
    platform::InstallSecrets::resetForTesting();
    DBFetcher second;
    EXPECT_FALSE(second.isOpen());
    // Nothing was made in its place: no key file that would win from now on, no keychain item.
    EXPECT_FALSE(fs::exists(home / ".config" / "Tessaly" / "database.key"));
    EXPECT_FALSE(platform::Keychain::shared().read("tessaly.install", "database"));
    std::ifstream after(root / "clipboard.db", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), std::istreambuf_iterator<char>()), bytes);
    fs::remove_all(home);
}

TEST(DatabasePassphrase, ALockedKeyringIsToldOnceWithItsCause) {
    const fs::path home = test::installTestPlatform();
    platform::InstallSecrets::resetForTesting();
    { DBFetcher first; }
    std::vector<std::pair<std::string, std::string>> notices;
    UserNotice::install([&](const std::string& title, const std::string& text) { notices.emplace_back(title, text); });
    StorageAlarm::resetForTesting();
    installStorageNotice();

    platform::Keychain::install(platform::makeMemoryKeychain(true));  // locked: it holds nothing now
    // Only the secrets are reset on each pass, not the alarm. Two launches thus fail with NoKey,
    // yet one notice is expected.
    for (int launch = 0; launch < 2; ++launch) {
        platform::InstallSecrets::resetForTesting();
        DBFetcher locked;
        EXPECT_EQ(locked.unavailable(), DBFetcher::Unavailable::NoKey);
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, storageNoticeText(StorageAlarm::Reason::NoKey).title);
    EXPECT_NE(notices[0].second.find("钥匙串"), std::string::npos) << notices[0].second;
    StorageAlarm::resetForTesting();
    // The installed handler holds a reference to the local notices vector, so it has to be
    // replaced before the test returns.
    UserNotice::install({});
    fs::remove_all(home);
}

TEST(DatabasePassphrase, AKeyringThatAnswersLaterIsTriedAgain) {
    const fs::path home = test::installTestPlatform();
    platform::InstallSecrets::resetForTesting();
    {
        DBFetcher first;
        // The row marks this database: counting 1 at the end shows that the same file was
        // reopened, not an empty one created.
        first.inDatabase([](Database& db) {
            db.executeUpdate(
                "insert into History (content, file_hash) values ('c', '0123456789abcdef0123456789abcdef')");
        });
    }
    // Saved now because installing another keychain below replaces the one that holds it.
    const auto passphrase = platform::Keychain::shared().read("tessaly.install", "database");
    ASSERT_TRUE(passphrase);
    platform::Keychain::install(platform::makeMemoryKeychain(true));  // locked at start
    platform::InstallSecrets::resetForTesting();
    auto queue = std::make_unique<platform::ManualMainQueue>();
    // The reference is taken before the move. The queue object keeps its address when ownership
    // passes on, so the test can still drain it.
    platform::ManualMainQueue& main = *queue;
    platform::MainQueue::install(std::move(queue));

    // The shared instance is first used here, after the locked keychain is in place; used earlier,
    // it could have opened with the real passphrase.
    DBFetcher& shared = DBFetcher::sharedInstance();
    ASSERT_FALSE(shared.isOpen());
    platform::Keychain::shared().write("tessaly.install", "database", *passphrase);  // unlocked
    bool reopened = false;
    DBFetcher::retrySharedOpenInBackground([&] { reopened = true; });
    // The completion runs when the manual main queue is drained, so the poll has to drain it on
    // every round or it would just time out.
    ASSERT_TRUE(test::pollUntil([&] { return reopened; }, std::chrono::seconds(20), std::chrono::milliseconds(5),
                                [&] { main.drain(); }));
    EXPECT_TRUE(shared.isOpen());
    std::int64_t rows = 0;
    // A failed query counts as 0, so it fails the check below instead of passing unnoticed.
    shared.inDatabase([&](Database& db) { rows = db.intForQuery("select count(*) from History").value_or(0); });
    EXPECT_EQ(rows, 1);
}

TEST(StoreKey, NeverMadeAnewForAnExistingStore) {
    const fs::path home = test::installTestPlatform();
    platform::InstallSecrets::resetForTesting();
    const std::string store = PathHelper::getDataFilePath("KVStore.db").value();
    {
        EncryptStore first(store, platform::InstallSecrets::storeKey());
        first.setKey("max_history_count_42", toBytes("1000"));
    }
    const auto realKey = platform::Keychain::shared().read("tessaly.install", "store");
    ASSERT_TRUE(realKey);

    // The keyring is locked at the next start: the store stays without a key for this run.
    platform::Keychain::install(platform::makeMemoryKeychain(true));
    platform::InstallSecrets::resetForTesting();
    EXPECT_FALSE(EncryptStore::sharedInstance().canRead());
    EXPECT_FALSE(platform::Keychain::shared().read("tessaly.install", "store"));
    EXPECT_FALSE(fs::exists(home / ".config" / "Tessaly" / "store.key"));

    // It answers again later: the store opens with its real key.
    platform::Keychain::shared().write("tessaly.install", "store", *realKey);
    platform::InstallSecrets::resetForTesting();
    // With Refuse a key can only be found, not created, so reading back "1000" proves that the
    // restored key is the one the store was written with.
    EncryptStore again(store, platform::InstallSecrets::storeKey(platform::InstallSecrets::IfMissing::Refuse));
    EXPECT_EQ(again.getKey("max_history_count_42"), toBytes("1000"));
    fs::remove_all(home);
}

}  // namespace
}  // namespace tessaly
