#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tessaly {

// What the clip store needs of the vault key holder, which stands above it: the vault's part of a
// log-out, whether the key is loaded, its hash, and decrypting a clip text the service sent. The
// program fills the port at start-up over the vault; while it is empty there is no vault key:
// cleanKeyInfo does nothing, isKeyReady is false, the other two answer nothing.
class VaultPort {
public:
    struct Hooks {
        // Wipes the current user's key item and loaded records; called while the user id is set.
        std::function<void()> cleanKeyInfo;
        std::function<bool()> isKeyReady;
        std::function<std::optional<std::string>()> currentKeyHash;
        std::function<std::optional<std::string>(const std::string& base64)> decryptBase64String;
    };

    // Replaces the hooks; reset() empties the port. Thread-safe; hooks run on the caller's thread.
    static void install(Hooks hooks);
    static void reset();

    static void cleanKeyInfo();
    static bool isKeyReady();
    static std::optional<std::string> currentKeyHash();
    static std::optional<std::string> decryptBase64String(const std::string& base64);
};

}  // namespace tessaly
