#pragma once

#include "platform/Bytes.h"

#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {

// Generic-password items: (service, account) -> bytes.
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
};

// libsecret; when no Secret Service answers within 2 s, items live in memory for this run and
// the user is told once.
std::unique_ptr<Keychain> makeSecretServiceKeychain();
std::unique_ptr<Keychain> makeMemoryKeychain();

}  // namespace tessaly::platform
