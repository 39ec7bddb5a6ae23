#pragma once

#include "plugins/PluginObject.h"
#include "service/RequestManager.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaly {

// GET /plugins/: the store's offer, asked for whether or not a user is logged in.
class PluginListRequestManager : public service::RequestManager {
public:
    using RequestManager::RequestManager;
    std::string methodURL() const override { return baseURL() + "/plugins/"; }
    bool isContinueRequest() const override { return true; }
    std::optional<nlohmann::json> parse(const Bytes& answer) override { return service::jsonObjectOf(answer); }
};

// The store list as the plug-in window uses it: the answer kept in datas/NAME_PLUGIN_LIST,
// rows of the store table and the upgrades an answer brings.
namespace plugin_store {

// An object whose "code" is 0 or absent.
bool isValidAnswer(const std::optional<nlohmann::json>& answer);

// datas/NAME_PLUGIN_LIST
std::string cacheFile();
// Replaces the file atomically; false when it could not be written.
bool writeCache(const std::string& file, const nlohmann::json& answer);
// The cached answer; nullopt for a missing file or anything that is not a valid answer.
std::optional<nlohmann::json> readCache(const std::string& file);

struct Rows {
    std::vector<PluginObject> entries;        // store plug-ins not installed, in the answer's order
    std::map<std::string, std::string> urls;  // plugin_url: bundle id -> address
};
Rows storeRows(const std::optional<nlohmann::json>& cached, const std::set<std::string>& installedBundleIds);

struct Upgrade {
    PluginObject installed;
    PluginObject offered;
    std::optional<std::string> url;
};
// Every installed user plug-in for which the answer offers a strictly newer version.
std::vector<Upgrade> upgrades(const nlohmann::json& answer, const std::map<std::string, PluginObject>& userPlugins);

}  // namespace plugin_store

}  // namespace tessaly
