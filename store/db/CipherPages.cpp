#include "store/db/CipherPages.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <memory>

namespace tessaly {
namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kIvSize = 16;
constexpr std::size_t kHmacSize = 64;
constexpr int kKdfRounds = 256000;
constexpr int kHmacKdfRounds = 2;
constexpr unsigned char kHmacSaltMask = 0x3a;
constexpr char kDatabaseHeader[] = "SQLite format 3";  // with its terminating zero: 16 bytes

bool deriveKey(const unsigned char* secret, std::size_t secretSize, const unsigned char* salt, int rounds,
               unsigned char* key) {
    return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(secret), static_cast<int>(secretSize), salt,
                             static_cast<int>(kSaltSize), rounds, EVP_sha512(), 32, key) == 1;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

bool decrypt(const unsigned char* key, const unsigned char* iv, const unsigned char* in, int size, unsigned char* out) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1) return false;
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    int written = 0;
    int last = 0;
    return EVP_DecryptUpdate(context.get(), out, &written, in, size) == 1 &&
           EVP_DecryptFinal_ex(context.get(), out + written, &last) == 1 && written + last == size;
}

}  // namespace

CipherPages::CipherPages(const std::filesystem::path& file, const Bytes& passphrase) : file_(file, std::ios::binary) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || !file_ || size < kPageSize) return;
    unsigned char salt[kSaltSize];
    if (!file_.read(reinterpret_cast<char*>(salt), kSaltSize)) return;
    unsigned char hmacSalt[kSaltSize];
    for (std::size_t i = 0; i < kSaltSize; ++i) hmacSalt[i] = salt[i] ^ kHmacSaltMask;
    if (!deriveKey(passphrase.data(), passphrase.size(), salt, kKdfRounds, key_) ||
        !deriveKey(key_, sizeof key_, hmacSalt, kHmacKdfRounds, hmacKey_)) {
        return;
    }
    pageCount_ = static_cast<std::uint32_t>(size / kPageSize);
}

CipherPages::~CipherPages() {
    OPENSSL_cleanse(key_, sizeof key_);
    OPENSSL_cleanse(hmacKey_, sizeof hmacKey_);
}

std::optional<Bytes> CipherPages::page(std::uint32_t number) {
    if (number == 0 || number > pageCount_) return std::nullopt;
    Bytes raw(kPageSize);
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(number - 1) * static_cast<std::streamoff>(kPageSize));
    if (!file_.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(kPageSize))) return std::nullopt;

    // Page 1 keeps the salt where the header would be; the rest of every page is encrypted.
    const std::size_t offset = number == 1 ? kSaltSize : 0;
    const unsigned char* in = raw.data() + offset;
    const std::size_t encrypted = kPageSize - offset - kReserve;
    const unsigned char* iv = in + encrypted;
    const unsigned char* mac = iv + kIvSize;

    // The code covers the encrypted bytes, the IV and the page number (little-endian).
    Bytes covered(in, in + encrypted + kIvSize);
    for (int shift = 0; shift < 32; shift += 8) covered.push_back(static_cast<std::uint8_t>(number >> shift));
    unsigned char expected[kHmacSize];
    unsigned int expectedSize = 0;
    if (!HMAC(EVP_sha512(), hmacKey_, sizeof hmacKey_, covered.data(), covered.size(), expected, &expectedSize) ||
        expectedSize != kHmacSize || CRYPTO_memcmp(expected, mac, kHmacSize) != 0) {
        return std::nullopt;
    }

    Bytes plain(kPageSize, 0);
    if (!decrypt(key_, iv, in, static_cast<int>(encrypted), plain.data() + offset)) return std::nullopt;
    if (number == 1) std::memcpy(plain.data(), kDatabaseHeader, kSaltSize);
    return plain;
}

bool CipherPages::anyPageAuthenticates() {
    for (std::uint32_t number = 1; number <= pageCount_; ++number) {
        if (page(number)) return true;
    }
    return false;
}

}  // namespace tessaly
