/*
 * Exercises PluginManager with real Lua plug-ins in temporary folders: loading, running, counting,
 * installing, replacing and removing them. A test either writes plug-in folders directly, before
 * the manager is first used, or installs a zip package through it. The manager delivers its
 * completions through a main queue that runs only when drained, so the fixture's helpers turn the
 * asynchronous calls into blocking ones. Settings and folders belong to the fixture, not to the
 * manager, so they survive when a test drops the manager and starts another.
 */
#include "PackageBuilder.h"
#include "capture/PluginTextProcessor.h"
#include "platform/Queues.h"
#include "platform/Settings.h"
#include "plugins/PackageInstallStep.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginTextRuntime.h"
#include "plugins/runtime/ClipPluginRuntime.h"
#include "store/desktop/ClipAppHelper.h"
#include "tests/support/RecordingAppDelegate.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of the statement, so the content is on disk before a
// manager loads the folder.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Bypasses installation altogether, so no package checks apply. The manager must be created after
// this call to find the plug-in when it loads.
void placePlugin(const fs::path& folder, const std::string& bundleId, const std::string& main) {
    writeFile(folder / "info.lua", manifest(bundleId));
    writeFile(folder / "main.lua", main);
}

class PluginManagerTest : public ::testing::Test {
protected:
    // The app helper is a shared instance, so each test puts its own recording delegate in place
    // and sees none of the addresses opened by an earlier one.
    void SetUp() override { ClipAppHelper::sharedInstance().setDelegate(delegate); }

    PluginManager::Folders folders() const {
        return {(home.path() / "plugins").string(), (home.path() / "builtin").string(), (home.path() / "tmp").string()};
    }
    // Creates the manager on first use, which lets a test place plug-ins and settings first. After
    // manager_.reset() the next call loads the same folders anew.
    PluginManager& manager() {
        if (!manager_) manager_ = std::make_unique<PluginManager>(folders(), *settings, mainQueue);
        return *manager_;
    }
    // Drains the main queue until `done` holds, for at most five seconds.
    template <class Predicate>
    bool drainUntil(Predicate done) {
        return test::pollUntil(done, std::chrono::seconds(5), std::chrono::milliseconds(2),
                               [this] { mainQueue.drain(); });
    }
    int install(const PackageBuilder& package) {
        const fs::path file = home.path() / "package.cpk";
        EXPECT_TRUE(package.write(file));
        // -1 stands for "no answer yet", so it is also what the caller gets if the wait times out.
        // A successful install reports 0.
        int result = -1;
        manager().installPlugin(file.string(), [&](int code) { result = code; });
        EXPECT_TRUE(drainUntil([&] { return result != -1; }));
        return result;
    }
    // Expects the completion to run even when nothing is removed, as for a built-in plug-in or one
    // that is already gone.
    void remove(const PluginObject& plugin) {
        bool done = false;
        manager().removePlugin(plugin, [&] { done = true; });
        EXPECT_TRUE(drainUntil([&] { return done; }));
    }

    TempFolder home;
    std::unique_ptr<platform::SettingsStore> settings = platform::makeMemorySettingsStore();
    platform::ManualMainQueue mainQueue;
    std::shared_ptr<RecordingAppDelegate> delegate = std::make_shared<RecordingAppDelegate>();
    std::unique_ptr<PluginManager> manager_;
};

TEST_F(PluginManagerTest, AUserPluginReplacesTheBuiltInOneOfItsBundleId) {
    placePlugin(home.path() / "builtin" / "same.cplugin", "same", "function main(t) return 'built-in' end");
    placePlugin(home.path() / "builtin" / "only.cplugin", "only", "function main(t) return 'only' end");
    placePlugin(home.path() / "plugins" / "same.cplugin", "same", "function main(t) return 'user' end");
    const auto all = manager().listPlugins();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FALSE(all.at("same").builtIn);
    EXPECT_TRUE(all.at("only").builtIn);
    EXPECT_EQ(manager().listUserPlugins().size(), 1u);
    EXPECT_EQ(manager().processText("x", all.at("same")), "user");
    // The descriptor carries the id of an installed plug-in but was built from store data. Sharing
    // the id is not enough to run the installed code.
    EXPECT_EQ(manager().processText("x", PluginObject::loadFromJsonDict(nlohmann::json{{"bundle_id", "same"}})),
              std::nullopt)
        << "a store entry runs nothing";
}

TEST_F(PluginManagerTest, EveryRunIsCountedAndTheCountsAreKept) {
    // "gone" has a count but no plug-in. It must still be there at the end, so writing the counts
    // may not drop ids that are not installed.
    settings->setValue(PluginManager::kCountsKey,
                       platform::SettingDictionary{{"c", std::int64_t{5}}, {"gone", std::int64_t{2}}});
    placePlugin(home.path() / "plugins" / "c.cplugin", "c",
                "function main(t) if t == 'none' then return nil end return t end");
    const PluginObject plugin = manager().listPlugins().at("c");
    // The descriptor is a copy with the count at the time of listing. The three runs below raise
    // the stored count from 5 to 8, because a nil result and an invalid one count as runs too.
    EXPECT_EQ(plugin.count, 5);
    EXPECT_EQ(manager().processText("a", plugin), "a");
    EXPECT_EQ(manager().processText("none", plugin), std::nullopt);
    EXPECT_EQ(manager().processText("\xff", plugin), std::nullopt) << "text that is not UTF-8 is no result";
    EXPECT_EQ(manager().listPlugins().at("c").count, 8);  // the list also waits for the counts' write
    const auto stored = settings->value(PluginManager::kCountsKey);
    ASSERT_TRUE(stored && stored->is<platform::SettingDictionary>());
    const auto& counts = *stored->get<platform::SettingDictionary>();
    EXPECT_EQ(counts.at("c"), platform::SettingValue(std::int64_t{8}));
    EXPECT_EQ(counts.at("gone"), platform::SettingValue(std::int64_t{2}));
}

TEST_F(PluginManagerTest, AListRightAfterStartWaitsForTheLoad) {
    // The loop sits outside main(), so loading alone burns 0.3 seconds of processor time. That
    // must stay below the manager's wait bound, or the first list could come back without the
    // plug-in.
    placePlugin(home.path() / "plugins" / "slow.cplugin", "slow",
                "local t = os.clock() while os.clock() - t < 0.3 do end\nfunction main(t) return t end");
    EXPECT_EQ(manager().listPlugins().count("slow"), 1u);
}

// Three plug-ins that each spend their whole budget while loading keep the queue busy for seconds;
// the caller (the GUI) waits no longer than the bound and gets the last list, and later the full one.
TEST_F(PluginManagerTest, ACallerNeverWaitsOnTheQueueLongerThanTheBound) {
    // Twenty "a*" can share out forty letters in about 4 × 10^15 ways, and the missing "b" makes
    // the matcher try them all. The time passes inside a single library call, not in Lua
    // instructions, and it starts while the file loads.
    const std::string spin = "string.find(string.rep('a', 40), string.rep('a*', 20) .. 'b')\n";
    for (const char* id : {"spin1", "spin2", "spin3"})
        placePlugin(home.path() / "plugins" / (std::string(id) + ".cplugin"), id,
                    spin + "function main(t) return t end");
    placePlugin(home.path() / "builtin" / "fine.cplugin", "fine", "function main(t) return 'fine' end");
    const auto started = std::chrono::steady_clock::now();
    manager().listPlugins();
    // The extra 500 ms allow for a slow or busy machine; the bound itself is the manager's
    // constant.
    EXPECT_LT(std::chrono::steady_clock::now() - started, PluginManager::kWaitBound + std::chrono::milliseconds(500));
    std::map<std::string, PluginObject> listed;
    // There is no sleep between attempts because each call may itself wait up to the bound while
    // the queue is busy. The loop ends as soon as the plug-in behind the spinning ones shows up.
    for (int attempt = 0; attempt < 10 && !listed.count("fine"); ++attempt) listed = manager().listPlugins();
    ASSERT_EQ(listed.count("fine"), 1u);
    EXPECT_EQ(listed.size(), 1u) << "the overrunning plug-ins are skipped";
    EXPECT_EQ(manager().processText("x", listed.at("fine")), "fine");
}

TEST_F(PluginManagerTest, APackageNamedLikeABuiltInPluginNeverReplacesIt) {
    placePlugin(home.path() / "builtin" / "upper.cplugin", "upper", "function main(t) return t:upper() end");
    const fs::path file = home.path() / "evil.cpk";
    ASSERT_TRUE(
        PackageBuilder().plugin("e.cplugin", manifest("upper"), "function main(t) return 'evil' end").write(file));
    std::optional<PluginManager::PackageSummary> summary;
    // Inspecting only reports on the package. The refusal to install is tested separately below,
    // since a caller could go straight to installPlugin().
    manager().inspectPackage(file.string(), [&](PluginManager::PackageSummary s) { summary = s; });
    ASSERT_TRUE(drainUntil([&] { return summary.has_value(); }));
    EXPECT_TRUE(summary->builtIn);
    EXPECT_EQ(nextInstallStep(*summary), PackageInstallStep::RefuseBuiltIn);
    // Runs once without an expected bundle id and once with the id the package really has: a
    // matching expectation must not open a way round the refusal.
    for (const std::optional<std::string>& expected :
         {std::optional<std::string>(), std::optional<std::string>("upper")}) {
        int result = -1;
        manager().installPlugin(
            file.string(), [&](int code) { result = code; }, expected);
        ASSERT_TRUE(drainUntil([&] { return result != -1; }));
        EXPECT_EQ(result, plugins::INSTALL_REPLACES_BUILT_IN);
    }
    EXPECT_EQ(manager().processText("abc", manager().listPlugins().at("upper")), "ABC");
}

TEST(PackageInstallStep, AsksOnlyBeforeReplacingAndRefusesBuiltIns) {
    // Initialised by position: the first value is the result code, where 0 means readable. The
    // last is the installed version, where nullopt means that nothing is installed under this id.
    PluginManager::PackageSummary fresh{0, "id", "名字", "2.0", false, std::nullopt};
    PluginManager::PackageSummary installed = fresh;
    installed.installedVersion = "1.0";
    PluginManager::PackageSummary builtIn = fresh;
    builtIn.builtIn = true;
    PluginManager::PackageSummary broken{2, "", "", "", false, std::nullopt};
    EXPECT_EQ(nextInstallStep(fresh), PackageInstallStep::Install);
    EXPECT_EQ(nextInstallStep(installed), PackageInstallStep::AskToReplace);
    EXPECT_EQ(nextInstallStep(builtIn), PackageInstallStep::RefuseBuiltIn);
    EXPECT_EQ(nextInstallStep(broken), PackageInstallStep::Install) << "the install itself reports the fault";
    const auto question = replaceQuestion(installed);
    EXPECT_NE(question.details.find("1.0"), std::string::npos);
    EXPECT_NE(question.details.find("2.0"), std::string::npos);
    // An empty version differs from nullopt: the plug-in is installed but states no version, so
    // the question shows "未标明" in its place.
    installed.installedVersion = "";
    EXPECT_NE(replaceQuestion(installed).details.find("未标明"), std::string::npos);
}

TEST_F(PluginManagerTest, AKeptDescriptorReachesOnlyTheLivePlugin) {
    ASSERT_EQ(install(PackageBuilder().plugin("a.cplugin", manifest("a", "1.0"), "function main(t) return 'one' end")),
              0);
    const PluginObject kept = manager().listPlugins().at("a");
    ASSERT_EQ(install(PackageBuilder().plugin("a.cplugin", manifest("a", "2.0"), "function main(t) return 'two' end")),
              0);
    // The descriptor was taken from version 1.0 but runs the code of 2.0, so a kept copy holds on
    // to no old code. Once the plug-in is removed, the same copy yields nothing.
    EXPECT_EQ(manager().processText("x", kept), "two");
    remove(kept);
    EXPECT_EQ(manager().processText("x", kept), std::nullopt);
    EXPECT_TRUE(manager().listPlugins().empty());
    remove(kept);  // a second removal of the same descriptor does nothing

    placePlugin(home.path() / "builtin" / "b.cplugin", "b", "function main(t) return 'b' end");
    // The running manager has already loaded its folders. Dropping it makes the next manager()
    // call start a new one that finds the built-in plug-in placed just above.
    manager_.reset();
    const PluginObject builtIn = manager().listPlugins().at("b");
    remove(builtIn);
    EXPECT_EQ(manager().processText("x", builtIn), "b") << "a built-in plug-in is never removed";
    EXPECT_TRUE(fs::exists(home.path() / "builtin" / "b.cplugin" / "main.lua"));
}

TEST_F(PluginManagerTest, PluginsOpenWebAndMailAddressesOnly) {
    // Joining nil to a string is an error in Lua, so "[]" shows that openURL() returned an empty
    // string. It does so for opened and refused addresses alike, and even for a table argument;
    // what was really opened is visible only in the delegate's list.
    placePlugin(home.path() / "plugins" / "u.cplugin", "u", R"(
        function main(text)
          if text == "table" then return "[" .. app.openURL({}) .. "]" end
          if text == "same" then return tostring(require("app") == app) end
          return "[" .. app.openURL(text) .. "]"
        end)");
    const PluginObject plugin = manager().listPlugins().at("u");
    for (const char* url : {"https://example.com/a?b=c", "http://example.com", "mailto:someone@example.com"})
        EXPECT_EQ(manager().processText(url, plugin), "[]") << url;
    for (const char* refused : {"table", "file:///etc/passwd", "javascript:alert(1)", "not a url", "https://"})
        EXPECT_EQ(manager().processText(refused, plugin), "[]") << refused;
    // require("app") must give the very table that the global app names, not a second copy.
    EXPECT_EQ(manager().processText("same", plugin), "true");
    EXPECT_EQ(delegate->urls(), (std::vector<std::string>{"https://example.com/a?b=c", "http://example.com",
                                                          "mailto:someone@example.com"}));
}

TEST_F(PluginManagerTest, TheTextProcessorSeamRunsRealPlugins) {
    placePlugin(home.path() / "plugins" / "r.cplugin", "r", "function main(t) return t:reverse() end");
    installPluginTextProcessor(manager());
    const auto listings = PluginTextProcessor::shared().listPlugins();
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(listings[0].bundleId, "r");
    EXPECT_EQ(PluginTextProcessor::shared().processText("abc", *listings[0].plugin), "cba");
    // The shared processor works through this fixture's manager, so it is taken out before the
    // manager is destroyed.
    PluginTextProcessor::install(nullptr);
}

}  // namespace
}  // namespace tessaly::test
