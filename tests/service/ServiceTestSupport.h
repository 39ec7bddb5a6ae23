#pragma once

#include "core/DeviceInfo.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "platform/Settings.h"
#include "service/ServiceSettings.h"
#include "store/db/DBFetcher.h"
#include "store/db/Database.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/DeviceToken.h"
#include "tests/support/FakeServiceClient.h"
#include "tests/support/StoreTestEnvironment.h"
#include "tests/support/Waits.h"
#include "vault/ZeroManager.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace tessaly::test {

using json = nlohmann::json;
using namespace std::chrono_literals;

// The service client's test programs: a temporary HOME with the clip database, in-memory
// keychain and settings, and a manual main queue.
class ServiceEnvironment : public StoreProgramEnvironment {
public:
    ServiceEnvironment() : StoreProgramEnvironment("service") {}
};

// Every test program of the service client runs in this environment.
inline ::testing::Environment* const kServiceEnvironment = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

inline std::size_t drainMainQueue() { return ServiceEnvironment::mainQueue->drain(); }

// Drains the main queue until the condition holds; false after the time-out.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
    return test::pollUntil(
        [&] {
            drainMainQueue();
            return condition();
        },
        timeout);
}

// Lets the main queue run for a while (to see that nothing more arrives).
inline void pumpFor(std::chrono::milliseconds duration) {
    waitUntil([] { return false; }, duration);
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every test: the run's settings installed, nothing on the fake left by a test before, logged out, no vault key, an
// empty history, and nothing left on the main queue. Skipped outside a run of with-test-services.sh.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto settings = runSettings();
        if (!settings) GTEST_SKIP() << "no service fake in this run (TESSALY_TEST_SERVICE_JSON)";
        base_ = settings->baseUrl;
        service::ServiceConfig::install(std::move(settings));
        fake_ = std::make_unique<FakeControl>(base_);
        ASSERT_TRUE(fake_->reset()) << "the service fake did not forget what the test before left";
        signOut();
        DBFetcher::sharedInstance().inDatabase([](Database& db) { db.executeUpdate("delete from History"); });
        ZeroManager::install(std::make_unique<ZeroManager>());
        drainMainQueue();
    }
    void TearDown() override {
        drainMainQueue();
        service::ServiceConfig::install(std::nullopt);
    }

    // A login as a restart finds it: no log-in notifications, no wipe.
    static void signIn(const std::string& token, const std::string& userId) {
        platform::Keychain::shared().write("velmora.login", "loginUserToken", toBytes(token));
        ClipUserDefaults::setString("loginUserId", userId);
        ConfigureManager::install(std::make_unique<ConfigureManager>());
    }
    static void signOut() {
        platform::Keychain::shared().remove("velmora.login", "loginUserToken");
        ClipUserDefaults::removeObjectForKey("loginUserId");
        ClipUserDefaults::removeObjectForKey("loginUserEmail");
        ConfigureManager::install(std::make_unique<ConfigureManager>());
    }

    std::string base_;
    std::unique_ptr<FakeControl> fake_;
};

// Records the names of notifications as they are posted.
class NotificationLog {
public:
    explicit NotificationLog(std::vector<std::string> names) {
        for (auto& name : names)
            tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [this](const platform::Notification& n) {
                    std::lock_guard lock(mutex_);
                    posted_.push_back(n);
                }));
    }
    ~NotificationLog() {
        for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    std::vector<platform::Notification> posted() const {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& entry : posted())
            if (entry.name == name) ++n;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<platform::Notification> posted_;
    std::vector<platform::NotificationCenter::Token> tokens_;
};

}  // namespace tessaly::test
