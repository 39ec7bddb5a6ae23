#include "vault/VaultAccount.h"

#include "platform/Keychain.h"
#include "store/ClipUserDefaults.h"

namespace tessaly {

std::optional<std::string> vaultLoginUserId() {
    const auto token = platform::Keychain::shared().read("velmora.login", "loginUserToken");
    if (!token || token->empty()) return std::nullopt;
    auto userId = ClipUserDefaults::stringForKey("loginUserId");
    if (!userId || userId->empty()) return std::nullopt;
    return userId;
}

}  // namespace tessaly
