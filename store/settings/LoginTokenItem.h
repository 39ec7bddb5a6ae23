#pragma once

#include <optional>
#include <string>

namespace tessaly {

// The login token's keychain item: service "velmora.login", account "loginUserToken", the
// token's UTF-8 bytes. Failures are logged without the token.
class LoginTokenItem {
public:
    // The stored token. Earlier releases kept it under the settings key "loginUserToken": when
    // the keychain holds no token, a string found there is moved into the keychain. The settings
    // key is removed in any case, so no token stays in the settings file.
    static std::optional<std::string> loadMovingLegacyToken();
    // False when the keychain refused the item.
    static bool store(const std::string& token);
    static void remove();
};

}  // namespace tessaly
