/*
 * Asks the service for start-up data and spreads the answer over the vault, the login state and
 * the stored settings. parse() handles the cipher part first, whatever the code says, then either
 * checks for an expired token or stores the pages, the public key and the privacy record. It runs
 * on the channel's queue, before the completion is posted.
 */
#include "service/endpoints/InitRequestManager.h"

#include "core/ClipText.h"
#include "core/DeviceInfo.h"
#include "service/endpoints/ServicePublicKey.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/Utils.h"
#include "vault/ZeroManager.h"

namespace tessaly::service {
namespace {

std::optional<std::string> nonEmptyText(const nlohmann::json& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
}

// The answer is authoritative for these keys: a missing or non-text value deletes what was stored.
// Empty text is stored as it is.
void storeOrRemove(const char* settingsKey, const nlohmann::json& data, const char* key) {
    const auto it = data.find(key);
    if (it != data.end() && it->is_string())
        ClipUserDefaults::setString(settingsKey, it->get<std::string>());
    else
        ClipUserDefaults::removeObjectForKey(settingsKey);
}

// Unlike storeOrRemove(), a missing or empty value leaves the earlier setting in place.
void storeWhenGiven(const char* settingsKey, const nlohmann::json& data, const char* key) {
    if (auto text = nonEmptyText(data, key)) ClipUserDefaults::setString(settingsKey, *text);
}

// Integers are tested before numbers in general, since an integer passes both tests and 5 would
// otherwise be stored as 5.0. Booleans, nulls and nested values are left out of the record.
std::optional<platform::SettingDictionary> privacyRecord(const nlohmann::json& privacy) {
    if (!privacy.is_object()) return std::nullopt;
    platform::SettingDictionary record;
    for (const auto& [key, value] : privacy.items()) {
        if (value.is_string())
            record[key] = value.get<std::string>();
        else if (value.is_number_integer())
            record[key] = value.get<std::int64_t>();
        else if (value.is_number())
            record[key] = value.get<double>();
    }
    return record;
}

}  // namespace

InitRequestManager::InitRequestManager(RequestChannel& channel)
    : RequestManager(channel), device_name_(urlencode(deviceName())) {}

std::string InitRequestManager::methodURL() const { return baseURL() + "/init/"; }

std::string InitRequestManager::combinURL() const {
    std::string url = RequestManager::combinURL() + "&device_name=" + device_name_;
    // The token is read when the URL is built, and the parameter is left out entirely when there
    // is none.
    if (auto token = user_token(); token && !token->empty()) url += "&user_token=" + urlencode(*token);
    return url;
}

std::optional<nlohmann::json> InitRequestManager::parse(const Bytes& answer) {
    auto json = jsonObjectOf(answer);
    if (!json) return std::nullopt;
    const auto cipher = json->find("cipher");
    // Comes before the code test so that a failed answer is checked too. An answer without the key
    // is passed on as an empty object.
    ZeroManager::sharedInstance().checkServerCipher(cipher != json->end() ? *cipher : nlohmann::json::object());

    const auto code = json->find("code");
    const bool ok = code != json->end() && code->is_number_integer() && code->get<std::int64_t>() == 0;
    if (!ok) {
        // Only the integer 1 ends the login, and it is the token of the sending time that is
        // expired. Stored pages stay as they were on this path.
        const auto expire = json->find("token_expire");
        if (expire != json->end() && expire->is_number_integer() && expire->get<std::int64_t>() == 1)
            ConfigureManager::sharedInstance().expireLoginToken(tokenAtSend());
        return json;
    }
    const auto dataIt = json->find("data");
    // Missing data becomes an empty object, so {"code":0} alone removes the five page settings
    // below and keeps the four that are stored only when given.
    const nlohmann::json data = dataIt != json->end() && dataIt->is_object() ? *dataIt : nlohmann::json::object();
    storeOrRemove("homepage", data, "homepage");
    storeOrRemove("developerPage", data, "developer");
    storeOrRemove("e2eePage", data, "e2ee");
    storeOrRemove("dataSafePage", data, "datasafe_url");
    storeOrRemove("helpPage", data, "ios_help");
    storeWhenGiven("helpHomeURL", data, "help_home_url");
    storeWhenGiven("feedback", data, "feedback");
    storeWhenGiven("welcomeURL", data, "welcome_url");
    storeWhenGiven("manualURL", data, "ios_manual");
    // Receives the whole answer, not the data object.
    replaceServicePublicKey(*json);
    // No privacy key leaves the stored record alone, whereas a value that is not an object hands
    // nothing to setNewPrivacyDict().
    if (const auto privacy = data.find("privacy"); privacy != data.end())
        Utils::setNewPrivacyDict(privacyRecord(*privacy));
    return json;
}

}  // namespace tessaly::service
