/*
 * Forwards calls for the vault to the hooks held in one process-wide slot. Each forwarded call
 * fetches the hooks once and works on that result, and an unset hook is treated like an empty
 * port.
 */
#include "store/settings/VaultPort.h"

#include "core/Slot.h"

namespace tessaly {
namespace {

// Being local to the function, the slot is built on first use, whatever the order in which globals
// are initialised.
Slot<VaultPort::Hooks>& port() {
    static Slot<VaultPort::Hooks> slot;
    return slot;
}

}  // namespace

void VaultPort::install(Hooks hooks) { port().install(std::move(hooks)); }

void VaultPort::reset() { port().reset(); }

void VaultPort::cleanKeyInfo() {
    if (const auto hooks = port().get(); hooks && hooks->cleanKeyInfo) hooks->cleanKeyInfo();
}

bool VaultPort::isKeyReady() {
    const auto hooks = port().get();
    return hooks && hooks->isKeyReady && hooks->isKeyReady();
}

std::optional<std::string> VaultPort::currentKeyHash() {
    const auto hooks = port().get();
    return hooks && hooks->currentKeyHash ? hooks->currentKeyHash() : std::nullopt;
}

std::optional<std::string> VaultPort::decryptBase64String(const std::string& base64) {
    const auto hooks = port().get();
    return hooks && hooks->decryptBase64String ? hooks->decryptBase64String(base64) : std::nullopt;
}

}  // namespace tessaly
