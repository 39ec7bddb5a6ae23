/*
 * Holds one process-wide request-signing key in a slot and computes keyed BLAKE2b signatures;
 * signRequest takes its key as an argument, so it works with whatever copy the caller fetched
 * through get().
 */
#include "vault/RequestSignature.h"

#include "core/Slot.h"

#include "vault/crypto/vault_crypto.h"

#include <sodium.h>

namespace tessaly {
namespace {

Slot<Bytes>& signingKey() {
    static Slot<Bytes> slot;
    return slot;
}

}  // namespace

bool RequestSigningKey::set(const Bytes& key) {
    if (key.size() != kBytes) return false;
    signingKey().install(key);
    return true;
}

void RequestSigningKey::clear() {
    if (auto key = signingKey().take()) sodium_memzero(key->data(), key->size());
}

std::optional<Bytes> RequestSigningKey::get() { return signingKey().get(); }

std::optional<std::string> signRequest(const Bytes& key, std::int64_t timestamp, const std::optional<Bytes>& payload) {
    if (key.size() != RequestSigningKey::kBytes) return std::nullopt;
    ce_init();
    Bytes message = payload.value_or(Bytes{});
    auto value = static_cast<std::uint64_t>(timestamp);
    // Lowest byte first: timestamp 258 (0x0102) appends 02 01 and then six zero bytes, whatever
    // the host's byte order.
    for (int i = 0; i < 8; ++i) {
        message.push_back(static_cast<std::uint8_t>(value & 0xFF));
        value >>= 8;
    }
    unsigned char digest[crypto_generichash_BYTES];
    if (crypto_generichash(digest, sizeof digest, message.data(), message.size(), key.data(), key.size()) != 0)
        return std::nullopt;
    // Two digits per digest byte plus the terminating NUL that sodium_bin2hex writes: 65 bytes for
    // a 32-byte digest.
    char hex[2 * crypto_generichash_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex);
}

}  // namespace tessaly
