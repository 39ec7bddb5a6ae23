/*
 * Reads the store's answer, a JSON object with `plugin_dict` and `plugin_url`, into rows for the
 * store table and into upgrades for installed plug-ins. The same answer can be kept in a cache
 * file, and it is checked again when read back. The functions keep no state; parts of the answer
 * with the wrong shape are passed over instead of failing the whole.
 */
#include "plugins/PluginStore.h"

#include "core/BoundedJson.h"
#include "store/paths/PathHelper.h"
#include "store/settings/Utils.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tessaly::plugin_store {

namespace {

constexpr const char* kCacheName = "NAME_PLUGIN_LIST";

std::vector<PluginObject> entriesOf(const nlohmann::json& answer) {
    std::vector<PluginObject> entries;
    const auto dict = answer.find("plugin_dict");
    if (dict == answer.end() || !dict->is_object()) return entries;
    for (const auto& entry : *dict) {
        PluginObject object = PluginObject::loadFromJsonDict(entry);
        // Entries without a bundle id are dropped here, which lets storeRows and upgrades
        // dereference the id without a check.
        if (object.plugin_bundle_id) entries.push_back(std::move(object));
    }
    return entries;
}

std::map<std::string, std::string> urlsOf(const nlohmann::json& answer) {
    std::map<std::string, std::string> urls;
    const auto found = answer.find("plugin_url");
    if (found == answer.end() || !found->is_object()) return urls;
    // An address that is not a string is left out, so its plug-in counts as having none.
    for (const auto& [bundleId, url] : found->items())
        if (url.is_string()) urls[bundleId] = url.get<std::string>();
    return urls;
}

}  // namespace

bool isValidAnswer(const std::optional<nlohmann::json>& answer) {
    if (!answer || !answer->is_object()) return false;
    const auto code = answer->find("code");
    // A present code must be the integer 0: the string "0" and the number 0.0 are both refused.
    return code == answer->end() || (code->is_number_integer() && code->get<std::int64_t>() == 0);
}

std::string cacheFile() {
    return PathHelper::getDataFilePath(kCacheName).value_or(PathHelper::getDataFilePath() + "/" + kCacheName);
}

bool writeCache(const std::string& file, const nlohmann::json& answer) {
    // Written beside the target so that the rename stays within one folder, where it replaces the
    // old file in one step. A failed write returns before that, and the previous cache stays.
    const std::string temporary = file + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << answer.dump();
        // Flushed explicitly, as errors on closing the stream would go unnoticed; the block's end
        // then closes it before the rename.
        if (!out.flush()) return false;
    }
    return std::rename(temporary.c_str(), file.c_str()) == 0;
}

std::optional<nlohmann::json> readCache(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto answer = parseBoundedJson(text.str());
    // Covers unparsable text as well as a stored answer whose code is not 0.
    if (!isValidAnswer(answer)) return std::nullopt;
    return answer;
}

Rows storeRows(const std::optional<nlohmann::json>& cached, const std::set<std::string>& installedBundleIds) {
    Rows rows;
    if (!cached || !cached->is_object()) return rows;
    // Holds the addresses of installed plug-ins too; only the entries are filtered.
    rows.urls = urlsOf(*cached);
    for (auto& entry : entriesOf(*cached))
        if (!installedBundleIds.count(*entry.plugin_bundle_id)) rows.entries.push_back(std::move(entry));
    return rows;
}

std::vector<Upgrade> upgrades(const nlohmann::json& answer, const std::map<std::string, PluginObject>& userPlugins) {
    std::vector<Upgrade> found;
    const auto urls = urlsOf(answer);
    for (auto& offered : entriesOf(answer)) {
        const auto installed = userPlugins.find(*offered.plugin_bundle_id);
        // A store entry without a version cannot be compared and is never an upgrade.
        if (installed == userPlugins.end() || !offered.plugin_version) continue;
        const std::string installedVersion = installed->second.plugin_version.value_or("");
        // The larger version must be the offered one. Installed 1.0 and offered 2.0 gives 2.0, an
        // upgrade; installed 2.0 and offered 1.0 gives 2.0, which is not the offer, so it is
        // skipped.
        const auto larger = Utils::largeVersion(installedVersion, *offered.plugin_version);
        // Equal versions give no larger one; only a strictly newer store version upgrades.
        if (!larger || *larger != *offered.plugin_version || *larger == installedVersion) continue;
        const auto url = urls.find(*offered.plugin_bundle_id);
        // An upgrade without an address is still reported, with a nullopt url for the caller to
        // handle.
        found.push_back({installed->second, offered, url == urls.end() ? std::nullopt : std::optional(url->second)});
    }
    return found;
}

}  // namespace tessaly::plugin_store
