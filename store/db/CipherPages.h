#pragma once

#include "core/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>

namespace tessaly {

// Reads the pages of an encrypted clip database one by one, straight from the file, each checked
// against its own authentication code: a damaged page is refused on its own and never stops the
// reading of the others (an SQLite connection gives up on the whole file at the first one).
// The file's settings are the default ones of the cipher: 4096-byte pages, a 16-byte salt at the
// head of the file, 256,000 rounds of PBKDF2-HMAC-SHA512, AES-256-CBC with the IV and an
// HMAC-SHA512 of the page in an 80-byte reserve at the end of each page.
class CipherPages {
public:
    static constexpr std::size_t kPageSize = 4096;
    static constexpr std::size_t kReserve = 80;
    static constexpr std::size_t kUsableSize = kPageSize - kReserve;

    // Derives the page keys from the passphrase and the file's salt; isOpen() is false when the
    // file cannot be read or is shorter than a page.
    CipherPages(const std::filesystem::path& file, const Bytes& passphrase);
    ~CipherPages();  // wipes the keys
    CipherPages(const CipherPages&) = delete;
    CipherPages& operator=(const CipherPages&) = delete;

    bool isOpen() const { return pageCount_ > 0; }
    std::uint32_t pageCount() const { return pageCount_; }

    // The decrypted page (kPageSize bytes, the usable part first; page 1 starts with the plain
    // database header), or nullopt when it cannot be read or fails its authentication.
    std::optional<Bytes> page(std::uint32_t number);

    // Whether any page of the file authenticates with the passphrase: false for a wrong key (or a
    // file that never was a database of ours), true for a damaged file keyed with this one.
    bool anyPageAuthenticates();

private:
    std::ifstream file_;
    std::uint32_t pageCount_ = 0;
    unsigned char key_[32] = {};
    unsigned char hmacKey_[32] = {};
};

}  // namespace tessaly
