/*
 * Declares a keychain that holds its secrets in process memory, in a map guarded by a mutex.
 */
#pragma once

#include "platform/Keychain.h"

#include <map>
#include <mutex>
#include <utility>

namespace tessaly::platform {

class MemoryKeychain final : public Keychain {
public:
    explicit MemoryKeychain(bool persistent) : persistent_(persistent) {}

    std::optional<Bytes> read(const std::string& service, const std::string& account) override;
    bool write(const std::string& service, const std::string& account, const Bytes& secret) override;
    bool remove(const std::string& service, const std::string& account) override;
    bool isPersistent() const override { return persistent_; }

private:
    // Only what isPersistent() reports; the items are held in the map either way.
    const bool persistent_;
    std::mutex mutex_;
    // A pair as key keeps the two names apart: ("ab", "c") and ("a", "bc") are different entries.
    std::map<std::pair<std::string, std::string>, Bytes> items_;
};

}  // namespace tessaly::platform
