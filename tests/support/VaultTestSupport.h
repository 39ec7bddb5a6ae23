#pragma once

#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "platform/Settings.h"
#include "store/db/DBFetcher.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/ConfigureManager.h"
#include "tests/support/StoreTestEnvironment.h"
#include "vault/ZeroManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace tessaly::test {

// The vault's test programs: a temporary HOME with the clip database, and a manual main queue.
class VaultEnvironment : public StoreProgramEnvironment {
public:
    VaultEnvironment() : StoreProgramEnvironment("vault") {}
};

inline std::size_t drainMainQueue() { return VaultEnvironment::mainQueue->drain(); }

// The login state as a restart finds it after a log-in (or without one): the token's keychain
// item and the user id setting, read by a fresh login state. No log-out wipe runs.
inline void signIn(const std::string& userId) {
    platform::Keychain::shared().write("velmora.login", "loginUserToken", toBytes("token-" + userId));
    ClipUserDefaults::setString("loginUserId", userId);
    ConfigureManager::install(std::make_unique<ConfigureManager>());
}

inline void signOut() {
    platform::Keychain::shared().remove("velmora.login", "loginUserToken");
    ClipUserDefaults::removeObjectForKey("loginUserId");
    ConfigureManager::install(std::make_unique<ConfigureManager>());
}

inline std::string vaultAccount(const std::string& userId) { return "user_" + userId + "_key"; }

// Counts the posts of the named notifications while alive.
class NotificationRecorder {
public:
    explicit NotificationRecorder(std::vector<std::string> names) {
        for (auto& name : names) {
            tokens_.push_back(
                platform::NotificationCenter::defaultCenter().addObserver(name, [this, name](const auto&) {
                    std::lock_guard lock(mutex_);
                    ++counts_[name];
                }));
        }
    }
    ~NotificationRecorder() {
        for (const auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    int count(const std::string& name) const {
        std::lock_guard lock(mutex_);
        const auto found = counts_.find(name);
        return found == counts_.end() ? 0 : found->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, int> counts_;
    std::vector<platform::NotificationCenter::Token> tokens_;
};

// Each test starts logged in as "42" with a fresh holder, an empty keychain item and an empty
// History table, and with nothing left on the main queue.
class VaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        drainMainQueue();
        signIn("42");
        platform::Keychain::shared().remove(kVaultKeychainService, vaultAccount("42"));
        DBFetcher::sharedInstance().inDatabase([](Database& db) { db.executeUpdate("delete from History"); });
        ZeroManager::install(std::make_unique<ZeroManager>());
    }
    void TearDown() override { drainMainQueue(); }

    static ZeroManager& zero() { return ZeroManager::sharedInstance(); }

    // A current pair made and accepted under the PIN; answers its key dictionary.
    static nlohmann::json activate(const std::string& pin) {
        auto dictionary = zero().generateKey(pin);
        EXPECT_TRUE(dictionary);
        zero().makeKeyAvailable();
        drainMainQueue();
        return dictionary.value_or(nlohmann::json::object());
    }
};

}  // namespace tessaly::test
