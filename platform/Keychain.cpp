/*
 * Holds the process-wide keychain slot, which starts out with the Secret Service factory and
 * accepts a replacement, and implements the in-memory keychain, whose operations each take its
 * mutex.
 */
#include "platform/Keychain.h"

#include "core/Replaceable.h"
#include "platform/memory/MemoryKeychain.h"

namespace tessaly::platform {

namespace {

Replaceable<Keychain>& keychainSlot() {
    // A function-local static is built at first use, so it does not depend on the initialisation
    // order of other files.
    static Replaceable<Keychain> slot([] { return makeSecretServiceKeychain(); });
    return slot;
}

}  // namespace

Keychain& Keychain::shared() { return keychainSlot().get(); }
void Keychain::install(std::unique_ptr<Keychain> keychain) { keychainSlot().install(std::move(keychain)); }

std::optional<Bytes> MemoryKeychain::read(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    const auto found = items_.find({service, account});
    if (found == items_.end()) return std::nullopt;
    return found->second;
}

bool MemoryKeychain::write(const std::string& service, const std::string& account, const Bytes& secret) {
    std::lock_guard lock(mutex_);
    // Replaces an existing secret; a plain insert would keep the old one.
    items_.insert_or_assign({service, account}, secret);
    return true;
}

bool MemoryKeychain::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    // False when there was no such item.
    return items_.erase({service, account}) > 0;
}

std::unique_ptr<Keychain> makeMemoryKeychain(bool persistent) { return std::make_unique<MemoryKeychain>(persistent); }

}  // namespace tessaly::platform
