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

// The run's service.json (written by scripts/with-test-services.sh), or nothing outside such a run.
inline std::optional<json> runServiceJson() {
    const char* path = std::getenv("TESSALY_TEST_SERVICE_JSON");
    if (!path) return std::nullopt;
    auto parsed = json::parse(readFile(path), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// The run's settings with short time-outs.
inline std::optional<service::ServiceSettings> runSettings() {
    const auto raw = runServiceJson();
    if (!raw) return std::nullopt;
    service::SettingsFault fault;
    auto settings = service::parseServiceSettings(raw->dump(), "service.json", fault);
    if (!settings) return std::nullopt;
    settings->connectTimeout = 1000ms;
    settings->idleTimeout = 1000ms;
    return settings;
}

// The control side of the fake, keyed by this installation's device token.
class FakeControl {
public:
    explicit FakeControl(const std::string& base) : client_(base) {}

    json get(const std::string& path, const std::string& query = {}) {
        auto result = client_.Get(path + "?device_token=" + deviceToken() + query);
        if (!result || result->status != 200) return nullptr;
        return json::parse(result->body, nullptr, false);
    }
    json post(const std::string& path, const json& body) {
        auto result = client_.Post(path + "?device_token=" + deviceToken(), body.dump(), "application/json");
        if (!result || result->status != 200) return nullptr;
        return json::parse(result->body, nullptr, false);
    }

    json createAccount(const std::string& email, const std::string& password) {
        return post("/_fake/accounts", {{"email", email}, {"password", password}});
    }
    void fault(const std::string& route, const std::string& kind, int status = 500, int count = 1,
               const std::string& body = {}, int delayMs = 0) {
        post("/_fake/faults", {{"route", route},
                               {"kind", kind},
                               {"status", status},
                               {"count", count},
                               {"body", body},
                               {"delay_ms", delayMs}});
    }
    json log() { return get("/_fake/log"); }
    json lastLogEntry(const std::string& path) {
        json found;
        for (const auto& entry : log())
            if (entry.value("path", std::string()) == path) found = entry;
        return found;
    }
    std::size_t requestCount() { return log().size(); }

private:
    httplib::Client client_;
};

// Every test: the run's settings installed, logged out, no vault key, an empty history, and
// nothing left on the main queue. Skipped outside a run of with-test-services.sh.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto settings = runSettings();
        if (!settings) GTEST_SKIP() << "no service fake in this run (TESSALY_TEST_SERVICE_JSON)";
        base_ = settings->baseUrl;
        service::ServiceConfig::install(std::move(settings));
        fake_ = std::make_unique<FakeControl>(base_);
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
