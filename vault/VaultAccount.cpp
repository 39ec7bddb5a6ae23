/*
 * Reads the login user id from the settings, treating an empty id as none; the logged-in variant
 * requires isLogined() first.
 */
#include "vault/VaultAccount.h"

#include "store/settings/ConfigureManager.h"

namespace tessaly {

std::optional<std::string> vaultLoginUserId() {
    auto userId = ConfigureManager::sharedInstance().loginUserId();
    if (!userId || userId->empty()) return std::nullopt;
    return userId;
}

std::optional<std::string> vaultLoggedInUserId() {
    if (!ConfigureManager::sharedInstance().isLogined()) return std::nullopt;
    return vaultLoginUserId();
}

}  // namespace tessaly
