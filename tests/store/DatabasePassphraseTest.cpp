#include "StoreTestEnvironment.h"
#include "store/DBFetcher.h"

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

}  // namespace
}  // namespace tessaly
