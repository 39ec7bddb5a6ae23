/*
 * Checks the store logic on plain JSON values, without network or window: which installed plug-ins
 * get an upgrade, when a cached answer counts as usable, and which entries are offered as rows.
 * Each test starts from one small store answer and varies the part in question.
 */
#include "plugins/PluginStore.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tessaly::test {
namespace {

nlohmann::json answerOffering(const std::string& version) {
    // The brace depth matters: a list whose elements are all pairs starting with a string becomes
    // a JSON object, and with one pair of braces fewer "plugin_url" would be an array.
    return {{"code", 0},
            {"plugin_url", {{"up", "https://localhost/up.cpk"}}},
            {"plugin_dict", {{"1", {{"bundle_id", "up"}, {"version", version}, {"name", "Up"}}}}}};
}

PluginObject installedAt(const std::string& version) {
    PluginObject plugin;
    plugin.loaded = true;
    plugin.plugin_bundle_id = "up";
    plugin.plugin_version = version;
    return plugin;
}

// Versions compare part by part as numbers, with missing parts as zero: "2" beats "1.0", while
// "1.0.0" equals it and brings no upgrade.
TEST(PluginStore, OnlyAStrictlyNewerStoreVersionUpgrades) {
    const struct {
        const char* offered;
        bool upgrades;
    } cases[] = {{"1.0.1", true}, {"1.1", true}, {"2", true}, {"1.0", false}, {"1.0.0", false}, {"0.9", false}};
    for (const auto& c : cases) {
        const auto found = plugin_store::upgrades(answerOffering(c.offered), {{"up", installedAt("1.0")}});
        ASSERT_EQ(found.size(), c.upgrades ? 1u : 0u) << c.offered;
        if (c.upgrades) {
            EXPECT_EQ(found[0].offered.plugin_version, c.offered);
            EXPECT_EQ(found[0].url, "https://localhost/up.cpk");
        }
    }
    EXPECT_TRUE(plugin_store::upgrades(answerOffering("9"), {}).empty()) << "nothing installed, nothing upgraded";
}

TEST(PluginStore, TheCachedListReadsAsNoneUnlessItIsAValidAnswer) {
    TempFolder folder;
    const std::string file = (folder.path() / "NAME_PLUGIN_LIST").string();
    EXPECT_EQ(plugin_store::readCache(file), std::nullopt);
    ASSERT_TRUE(plugin_store::writeCache(file, answerOffering("1.0")));
    EXPECT_EQ(plugin_store::readCache(file), answerOffering("1.0"));
    // Well-formed JSON with code 0, so neither syntax nor code explains its refusal: it nests
    // 70000 arrays where the entries belong.
    const std::string deep = R"({"code":0,"plugin_dict":)" + std::string(70000, '[') + std::string(70000, ']') + "}";
    // c_str() gives all list elements one type, which the loop needs to deduce the list.
    for (const std::string stored : {"not json", "[1,2]", R"({"code": 1})", R"({"code": "0"})", deep.c_str()}) {
        std::ofstream(file, std::ios::trunc) << stored;
        EXPECT_EQ(plugin_store::readCache(file), std::nullopt) << stored.substr(0, 40);
    }
    EXPECT_FALSE(plugin_store::isValidAnswer(nlohmann::json{{"code", 1}}));
    // A missing code passes as valid, while any code other than the number 0 in these cases does
    // not.
    EXPECT_TRUE(plugin_store::isValidAnswer(nlohmann::json::object()));
}

TEST(PluginStore, InstalledPluginsAreNotOfferedAndEntriesWithoutAnIdAreDropped) {
    auto answer = answerOffering("1.0");
    answer["plugin_dict"]["2"] = {{"bundle_id", "other"}, {"version", "1"}};
    answer["plugin_dict"]["3"] = {{"name", "no id"}};
    const auto rows = plugin_store::storeRows(answer, {"up"});
    ASSERT_EQ(rows.entries.size(), 1u);
    EXPECT_EQ(rows.entries[0].plugin_bundle_id, "other");
    EXPECT_FALSE(rows.entries[0].loaded);
    // The address map is not filtered with the rows: "up" is installed and gets no row, yet its
    // address stays available.
    EXPECT_EQ(rows.urls.at("up"), "https://localhost/up.cpk");
    EXPECT_TRUE(plugin_store::storeRows(std::nullopt, {}).entries.empty());
}

}  // namespace
}  // namespace tessaly::test
