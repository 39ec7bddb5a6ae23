#include "platform/InstallSecrets.h"
#include "platform/Keychain.h"
#include "store/db/DBFetcher.h"
#include "store/kv/EncryptStore.h"
#include "store/paths/PathHelper.h"
#include "tests/support/StoreTestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>

// Its own executable: the installation secrets are read once per process.
namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(DatabasePassphrase, UnusablePassphraseLeavesTheFileAlone) {
    const fs::path home = test::installTestPlatform();
    const fs::path root = test::dataRoot(home);
    fs::create_directories(home / ".config" / "Tessaly");
    fs::create_directories(root);
    std::ofstream(home / ".config" / "Tessaly" / "database.key") << "too short";
    std::ofstream(root / "clipboard.db") << "whatever is there";
    DBFetcher fetcher;
    EXPECT_FALSE(fetcher.isOpen());
    EXPECT_FALSE(fetcher.inDatabase([](Database&) {}));
    std::ifstream file(root / "clipboard.db");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), "whatever is there");
    fs::remove_all(home);
}

TEST(DatabasePassphrase, NewPassphraseNeverJudgesAnExistingDatabase) {
    const fs::path home = test::installTestPlatform();
    const fs::path root = test::dataRoot(home);
    platform::InstallSecrets::resetForTesting();
    {
        DBFetcher first;
        ASSERT_TRUE(first.isOpen());
    }
    std::ifstream before(root / "clipboard.db", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());

    // The keyring that held the passphrase is locked, refuses, or did not answer in time.
    platform::Keychain::install(platform::makeMemoryKeychain(true));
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
    EncryptStore again(store, platform::InstallSecrets::storeKey(platform::InstallSecrets::IfMissing::Refuse));
    EXPECT_EQ(again.getKey("max_history_count_42"), toBytes("1000"));
    fs::remove_all(home);
}

}  // namespace
}  // namespace tessaly
