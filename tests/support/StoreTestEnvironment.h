#pragma once

#include "platform/Keychain.h"
#include "platform/Queues.h"
#include "platform/Settings.h"
#include "store/db/DBFetcher.h"
#include "tests/support/StoreSeams.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace tessaly::test {

// A temporary HOME ("tessaly-<kind>-XXXXXX"), the in-memory keychain and settings store.
inline std::filesystem::path installTestPlatform(const std::string& kind = "store") {
    const auto home = makeTempHome(kind);
    platform::Keychain::install(platform::makeMemoryKeychain(true));
    platform::SettingsStore::install(platform::makeMemorySettingsStore());
    return home;
}

// A temporary HOME with the in-memory platform and an open clip database, for the whole process.
class ClipDatabaseEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = installTestPlatform();
        ASSERT_TRUE(DBFetcher::sharedInstance().isOpen());
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

private:
    std::filesystem::path home_;
};

// For a whole test program (ctest runs every case in a process of its own): a temporary HOME
// named after the program's kind, the in-memory keychain and settings, a manual main queue, the
// store's seams filled as start-up fills them, and the clip database open.
class StoreProgramEnvironment : public ::testing::Environment {
public:
    explicit StoreProgramEnvironment(std::string kind) : kind_(std::move(kind)) {}

    void SetUp() override {
        home_ = installTestPlatform(kind_);
        auto queue = std::make_unique<platform::ManualMainQueue>();
        mainQueue = queue.get();
        platform::MainQueue::install(std::move(queue));
        fillStoreSeams();
        ASSERT_TRUE(DBFetcher::sharedInstance().isOpen());
    }
    void TearDown() override {
        std::error_code ignored;  // background workers may still be writing there
        std::filesystem::remove_all(home_, ignored);
    }
    const std::filesystem::path& home() const { return home_; }

    static inline platform::ManualMainQueue* mainQueue = nullptr;

private:
    std::string kind_;
    std::filesystem::path home_;
};

}  // namespace tessaly::test
