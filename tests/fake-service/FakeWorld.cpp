/*
 * Keeps one installation's state and converts between raw bytes and text. A world creates its key
 * pair on construction, looks accounts up by token, and hands out scripted faults that use
 * themselves up. The free functions carry raw bytes in std::string. World's methods take no lock,
 * so callers reach them through Worlds::with, which holds it.
 */
#include "FakeWorld.h"

#include <openssl/evp.h>

namespace fake {

World::World() { rotateKey(); }

void World::rotateKey() { crypto_box_keypair(publicKey.data(), secretKey.data()); }

Account* World::accountByToken(const std::string& token) {
    // An account without a token stores an empty string, which an empty argument would otherwise
    // match.
    if (token.empty()) return nullptr;
    for (auto& [email, account] : accounts)
        if (account.token == token) return &account;
    return nullptr;
}

// The first fault in list order wins. It is copied before the erase destroys it; with remaining 2
// it answers two requests, then disappears.
std::optional<Fault> World::takeFault(const std::string& route) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->route != route) continue;
        Fault fault = *it;
        if (--it->remaining <= 0) faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the terminating NUL: 3 bytes need 5, trimmed here to 4.
    out.resize(out.size() - 1);
    return out;
}

std::optional<std::string> unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

std::string hexOf(const unsigned char* data, std::size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    return hexOf(digest, length);
}

std::string randomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return hexOf(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

}  // namespace fake
