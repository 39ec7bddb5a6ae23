#pragma once

#include "core/Bytes.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {

// Generic-password items: (service, account) -> bytes. Thread-safe.
class Keychain {
public:
    virtual ~Keychain() = default;

    virtual std::optional<Bytes> read(const std::string& service, const std::string& account) = 0;
    virtual bool write(const std::string& service, const std::string& account, const Bytes& secret) = 0;
    virtual bool remove(const std::string& service, const std::string& account) = 0;
    // False when secrets are kept in memory for this run only (no Secret Service answered).
    virtual bool isPersistent() const = 0;

    // The process's keychain: the Secret Service one unless a test installed another one.
    static Keychain& shared();
    static void install(std::unique_ptr<Keychain> keychain);

    // Called once, on whichever thread noticed it, when the Secret Service keychain gives up on
    // the Secret Service and keeps secrets in memory for the rest of the run, so the program can
    // tell the user. Set after that happened, the handler is called at once. The handler must not
    // call the keychain (post to the main queue to show something).
    using SessionOnlyHandler = std::function<void()>;
    static void setSessionOnlyHandler(SessionOnlyHandler handler);
};

// libsecret; when no Secret Service answers within 2 s, items live in memory for this run and
// the user is told once.
std::unique_ptr<Keychain> makeSecretServiceKeychain(std::chrono::milliseconds answerTimeout = std::chrono::seconds(2));
// The stand-in: a working keychain (persistent), or one standing for the session-only fallback.
std::unique_ptr<Keychain> makeMemoryKeychain(bool persistent = true);

}  // namespace tessaly::platform
