#include "core/Hash.h"

#include <openssl/evp.h>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace tessaly {
namespace {

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

DigestContext newMd5() {
    DigestContext context(EVP_MD_CTX_new());
    if (context) EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr);
    return context;
}

// The buffer fits the largest digest OpenSSL supports; length receives the bytes really written,
// 16 for MD5, which gives 32 digits.
std::string finishHex(EVP_MD_CTX* context) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest.data(), &length);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace

std::string md5Data(const void* data, std::size_t size) {
    DigestContext context = newMd5();
    EVP_DigestUpdate(context.get(), data, size);
    return finishHex(context.get());
}

std::string md5Data(const Bytes& bytes) { return md5Data(bytes.data(), bytes.size()); }

std::string md5String(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    return md5Data(text.data(), text.size());
}

std::optional<std::string> md5File(const std::string& path, std::uint64_t maxBytes) {
    // The deleter closes the file on every return below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::nullopt;
    DigestContext context = newMd5();
    std::array<char, 1024> block{};
    std::uint64_t total = 0;
    // A count of zero means end of file or an error; ferror below tells them apart, so a partly
    // read file yields no hash.
    while (const std::size_t read = std::fread(block.data(), 1, block.size(), file.get())) {
        total += read;
        // A file of exactly maxBytes bytes still passes.
        if (total > maxBytes) return std::nullopt;
        EVP_DigestUpdate(context.get(), block.data(), read);
    }
    if (std::ferror(file.get())) return std::nullopt;
    return finishHex(context.get());
}

std::optional<std::string> md5Descriptor(int fd, std::uint64_t maxBytes) {
    DigestContext context = newMd5();
    std::array<char, 64 * 1024> block{};
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t read = ::pread(fd, block.data(), block.size(), static_cast<off_t>(total));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return std::nullopt;
        if (read == 0) break;
        total += static_cast<std::uint64_t>(read);
        if (total > maxBytes) return std::nullopt;
        EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(read));
    }
    return finishHex(context.get());
}

bool isClipHash(std::string_view hash) {
    if (hash.size() != 32) return false;
    for (const char c : hash) {
        // Upper-case digits fail, in line with what finishHex writes.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace tessaly
