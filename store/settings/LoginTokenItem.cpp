/*
 * Keeps the login token as one keychain item and takes over a token found in the settings. The
 * load runs when ConfigureManager is constructed; later log-ins and log-outs use store and remove.
 */
#include "store/settings/LoginTokenItem.h"

#include "platform/Keychain.h"
#include "store/settings/ClipUserDefaults.h"

#include <spdlog/spdlog.h>

namespace tessaly {
namespace {

constexpr const char* kService = "velmora.login";
constexpr const char* kAccount = "loginUserToken";
constexpr const char* kLegacySettingsKey = "loginUserToken";

platform::Keychain& keychain() { return platform::Keychain::shared(); }

}  // namespace

std::optional<std::string> LoginTokenItem::loadMovingLegacyToken() {
    std::optional<std::string> token;
    if (const auto stored = keychain().read(kService, kAccount); stored && !stored->empty()) token = toString(*stored);

    // Asks for a value of any kind, so that one that is not a string is removed too.
    if (ClipUserDefaults::objectForKey(kLegacySettingsKey)) {
        const auto legacy = ClipUserDefaults::stringForKey(kLegacySettingsKey);
        // A keychain token wins; the settings copy is then just deleted.
        if (!token && legacy && !legacy->empty()) {
            token = legacy;
            if (store(*legacy)) spdlog::info("login token moved from the settings into the keychain");
        }
        ClipUserDefaults::removeObjectForKey(kLegacySettingsKey);
    }
    return token;
}

// False means only that the token was not saved: the caller can go on using it in memory.
bool LoginTokenItem::store(const std::string& token) {
    if (keychain().write(kService, kAccount, toBytes(token))) return true;
    spdlog::error("the keychain refused the login token; it is kept for this run only");
    return false;
}

void LoginTokenItem::remove() {
    // False also when there was no item (a token the keychain had refused).
    if (!keychain().remove(kService, kAccount)) spdlog::debug("no login token item deleted from the keychain");
}

}  // namespace tessaly
