/*
 * Runs ClipPluginPackageHelper against a fake package service and checks what it downloads, caches
 * and installs. A test uploads a package to its own shelf over the control address, asks the
 * helper to install it from the TLS address, and drains the main queue by hand until the
 * completion has run. The evidence then comes from three sides: the service's request log, the
 * folders under the temporary home, and the plug-ins the manager lists. Without the service's
 * environment variables the tests are skipped.
 */
#include "PackageBuilder.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "platform/Settings.h"
#include "plugins/ClipPluginPackageHelper.h"
#include "plugins/PluginManager.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;

struct FakeAddresses {
    std::string plain;  // control routes
    std::string tls;
    std::string caFile;
};

// Gives nullopt when a variable is unset or the settings file is missing or malformed: parse() is
// told not to throw and then returns a discarded value, which is not an object. A key absent from
// a good file reads as an empty string.
std::optional<FakeAddresses> fakeAddresses() {
    const char* json = std::getenv("TESSALY_TEST_SERVICE_JSON");
    const char* tls = std::getenv("TESSALY_TEST_FAKE_TLS_URL");
    if (!json || !tls) return std::nullopt;
    std::ifstream in(json);
    const auto settings = nlohmann::json::parse(in, nullptr, false);
    if (!settings.is_object()) return std::nullopt;
    return FakeAddresses{settings.value("base_url", ""), tls, settings.value("ca_file", "")};
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PackageHelperTest : public ::testing::Test {
protected:
    // GTEST_SKIP() returns from here and keeps the test body from running, so the tests may use
    // manager and helper without checking them for null.
    void SetUp() override {
        const auto addresses = fakeAddresses();
        if (!addresses) GTEST_SKIP() << "needs the service fake (scripts/with-test-services.sh)";
        fake = *addresses;
        control = std::make_unique<httplib::Client>(fake.plain);
        // A shelf of this case and this process: a run of the fake outlives a test program, and
        // the same case may have run before in another process (ctest's, then the program whole).
        shelf = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(getpid());
        manager = std::make_unique<PluginManager>(
            PluginManager::Folders{(home.path() / "plugins").string(), (home.path() / "builtin").string(),
                                   (home.path() / "tmp").string()},
            *settings, mainQueue);
        // The helper shares the manager's tmp folder, so one emptiness check on it covers the
        // leftovers of both.
        helper = std::make_unique<ClipPluginPackageHelper>(
            *manager, mainQueue, notifications,
            ClipPluginPackageHelper::Options{(home.path() / "tmp").string(), cache().string(), fake.caFile});
        notifications.addObserver(kPluginChangedNotification, [this](const auto&) { ++changed; });
    }

    fs::path cache() const { return home.path() / "plugin_cache"; }

    // The name goes into the query as it is, so it must need no URL escaping. The upload file is
    // overwritten on each call; its bytes are sent before put() returns.
    void put(const std::string& name, const PackageBuilder& package) {
        const fs::path file = home.path() / "upload.cpk";
        ASSERT_TRUE(package.write(file));
        ASSERT_TRUE(control->Post(("/_fake/packages?shelf=" + shelf + "&name=" + name).c_str(), fileText(file),
                                  "application/octet-stream"));
    }
    std::string url(const std::string& name) const { return fake.tls + "/packages/" + shelf + "/" + name; }
    std::vector<std::string> requested() {
        const auto answer = control->Get(("/_fake/packages_log?shelf=" + shelf).c_str());
        return answer ? nlohmann::json::parse(answer->body).get<std::vector<std::string>>()
                      : std::vector<std::string>{};
    }

    // Describes a plug-in as the store lists it, with nothing installed behind it. Tests vary the
    // id and version to match or contradict the package they uploaded.
    static PluginObject storeEntry(const std::string& bundleId, const std::string& version) {
        return PluginObject::loadFromJsonDict(
            nlohmann::json{{"bundle_id", bundleId}, {"version", version}, {"name", "n"}});
    }

    // Installs through the helper and drains the main queue until its completion ran.
    std::optional<bool> installFrom(const std::optional<std::string>& address, const PluginObject& plugin) {
        // Stays empty if the completion has not run when the wait ends. An empty optional equals
        // neither true nor false, so a timeout fails both kinds of expectation.
        std::optional<bool> answer;
        helper->installPackageFromUrl(address, plugin, [&](bool installed) { answer = installed; });
        drainUntil([&] { return answer.has_value(); });
        return answer;
    }
    // Reports nothing about a timeout, so callers check their own condition again afterwards.
    template <class Predicate>
    void drainUntil(Predicate done) {
        test::pollUntil(done, std::chrono::seconds(10), std::chrono::milliseconds(2), [this] { mainQueue.drain(); });
    }

    FakeAddresses fake;
    std::unique_ptr<httplib::Client> control;
    std::string shelf;
    // Members are destroyed in reverse order: the helper goes before the manager it refers to,
    // both go before the queue, the notifications and the settings, and the folder on disk goes
    // after them all.
    TempFolder home;
    std::unique_ptr<platform::SettingsStore> settings = platform::makeMemorySettingsStore();
    platform::ManualMainQueue mainQueue;
    platform::NotificationCenter notifications;
    std::unique_ptr<PluginManager> manager;
    std::unique_ptr<ClipPluginPackageHelper> helper;
    int changed = 0;
};

const std::string kMain = "function main(t) return 'from the store' end";

TEST_F(PackageHelperTest, DownloadsIntoTheCacheInstallsAndLeavesTmpEmpty) {
    put("a.cpk", PackageBuilder().plugin("a.cplugin", manifest("com.store.a", "1.0"), kMain));
    const PluginObject entry = storeEntry("com.store.a", "1.0");
    EXPECT_EQ(ClipPluginPackageHelper::fileNameFromPlugin(entry).size(), 36u);
    // The version is part of what decides the cache name, so version 1.1 is not served from the
    // file cached for 1.0.
    EXPECT_NE(ClipPluginPackageHelper::fileNameFromPlugin(entry),
              ClipPluginPackageHelper::fileNameFromPlugin(storeEntry("com.store.a", "1.1")));
    EXPECT_EQ(installFrom(url("a.cpk"), entry), true);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(fs::exists(cache() / ClipPluginPackageHelper::fileNameFromPlugin(entry)));
    // is_empty() throws for a missing folder, so tmp must still exist here as well as hold
    // nothing.
    EXPECT_TRUE(fs::is_empty(home.path() / "tmp"));
    EXPECT_EQ(manager->processText("x", manager->listPlugins().at("com.store.a")), "from the store");

    // Cached now: no second request.
    EXPECT_EQ(installFrom(url("a.cpk"), entry), true);
    // The log covers both installs: one entry means that the second one took its package from the
    // cache.
    EXPECT_EQ(requested().size(), 1u);
}

TEST_F(PackageHelperTest, AHeldDownloadAnswersASecondCallAtOnce) {
    put("h.cpk", PackageBuilder().plugin("h.cplugin", manifest("com.store.h"), kMain));
    // The hold has to be in place before the first call, so that its download is still open when
    // the second call for the same plug-in arrives.
    ASSERT_TRUE(control->Post(("/_fake/packages_hold?shelf=" + shelf + "&ms=800").c_str(), "", "text/plain"));
    std::vector<bool> answers;
    const PluginObject entry = storeEntry("com.store.h", "1.0");
    helper->installPackageFromUrl(url("h.cpk"), entry, [&](bool ok) { answers.push_back(ok); });
    helper->installPackageFromUrl(url("h.cpk"), entry, [&](bool ok) { answers.push_back(ok); });
    // Both completions must run although one request is made and one change is announced. Which
    // value each receives is left open here.
    drainUntil([&] { return answers.size() == 2; });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(requested().size(), 1u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(manager->listPlugins().count("com.store.h"), 1u);
}

TEST_F(PackageHelperTest, RefusedAddressesAndPackagesInstallNothing) {
    put("other.cpk", PackageBuilder().plugin("o.cplugin", manifest("com.store.other"), kMain));
    // This address leads to a package that exists, so a request that got through would show up in
    // the log as a further "other.cpk". The log holds that name once, from the last case, which
    // asks for it over https.
    const std::string plainUrl = fake.plain + "/packages/" + shelf + "/other.cpk";
    const struct {
        const char* what;
        std::optional<std::string> address;
    } cases[] = {
        {"no address", std::nullopt},
        {"not an address", std::string("::not a url")},
        {"http", plainUrl},
        {"missing package", url("missing.cpk")},
        {"redirect to http", fake.tls + "/redirect?to=" + plainUrl},
        {"another bundle id", url("other.cpk")},
    };
    // All cases ask for com.store.wanted, while the uploaded package says com.store.other. The
    // last case therefore downloads completely and fails on the bundle id alone.
    for (const auto& c : cases)
        EXPECT_EQ(installFrom(c.address, storeEntry("com.store.wanted", "1.0")), false) << c.what;
    EXPECT_TRUE(manager->listPlugins().empty());
    EXPECT_EQ(changed, 0);
    // Only https requests to the store reached it: the missing one, the redirect (not followed), the mismatch.
    EXPECT_EQ(requested(), (std::vector<std::string>{"missing.cpk", "other.cpk"}));
    EXPECT_TRUE(fs::is_empty(cache())) << "a package that does not install leaves the cache";
}

TEST_F(PackageHelperTest, ADamagedCachedPackageIsFetchedAgain) {
    put("d.cpk", PackageBuilder().plugin("d.cplugin", manifest("com.store.d"), kMain));
    const PluginObject entry = storeEntry("com.store.d", "1.0");
    fs::create_directories(cache());
    // The damaged file takes the exact name the helper looks up, in a folder made beforehand
    // because a stream does not create one. The temporary stream closes at the end of the
    // statement, so the bytes are on disk before the install.
    std::ofstream(cache() / ClipPluginPackageHelper::fileNameFromPlugin(entry)) << "damaged";
    // The first attempt trusts the cached file, so it fails without a request. That failure
    // removes the file, which is why the second attempt downloads and succeeds.
    EXPECT_EQ(installFrom(url("d.cpk"), entry), false);
    EXPECT_TRUE(requested().empty());
    EXPECT_EQ(installFrom(url("d.cpk"), entry), true);
    EXPECT_EQ(requested().size(), 1u);
}

}  // namespace
}  // namespace tessaly::test
