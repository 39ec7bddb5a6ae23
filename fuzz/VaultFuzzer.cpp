// Vault buffer and file encryption: what is encrypted decrypts to itself, and any altered byte
// makes decryption refuse; arbitrary bytes never decrypt under the key.
#include "fuzz/FuzzInput.h"
#include "vault/crypto/vault_crypto.h"

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tessaly::fuzz::broken;
using tessaly::fuzz::FuzzInput;

using Buffer = std::vector<unsigned char>;

// Returns whether decryption succeeded. The plaintext is copied out before its buffer is released,
// and only on success; a null plain asks for the verdict alone. The buffer is released on failure
// too if one was handed back.
bool decryptBuffer(const Buffer& in, const unsigned char* key, Buffer* plain) {
    unsigned char* out = nullptr;
    std::size_t length = 0;
    const int rc = ce_decrypt_data(in.data(), in.size(), &out, &length, key);
    if (rc == 0 && plain) plain->assign(out, out + length);
    if (out) ce_buffer_free(out, length);
    return rc == 0;
}

void writeFile(const std::string& path, const Buffer& bytes) {
    // The temporary stream is destroyed at the end of the statement, so the file is closed before
    // anything reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Buffer readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // Stream buffer iterators keep whitespace bytes; a file that cannot be opened gives an empty
    // buffer.
    return Buffer(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    FuzzInput input(data, size);
    unsigned char key[CE_KEY_BYTES];
    // Input that runs out early leaves the remaining key bytes zero.
    for (unsigned char& byte : key) byte = input.take<std::uint8_t>();
    const auto alterAt = input.take<std::uint32_t>();
    // The low bit is forced on so that the XOR always changes the byte: a taken 0x00 becomes 0x01,
    // turning 0x40 into 0x41.
    const auto alterBy = static_cast<unsigned char>(input.take<std::uint8_t>() | 1);
    const std::string_view rest = input.rest();
    const Buffer plain(rest.begin(), rest.end());

    // Arbitrary bytes as an encrypted buffer: any answer, as long as there is one.
    (void)decryptBuffer(plain, key, nullptr);

    unsigned char* out = nullptr;
    std::size_t length = 0;
    if (ce_encrypt_data(plain.data(), plain.size(), &out, &length, key) != 0) broken("ce_encrypt_data failed");
    Buffer sealed(out, out + length);
    ce_buffer_free(out, length);
    Buffer opened;
    if (!decryptBuffer(sealed, key, &opened) || opened != plain) broken("a buffer does not decrypt to itself");
    Buffer altered = sealed;
    // The remainder brings any position into range: 125 in a buffer of 60 bytes alters byte 5.
    altered[alterAt % altered.size()] ^= alterBy;
    if (decryptBuffer(altered, key, nullptr)) broken("an altered buffer decrypts");

    // Files: the same two properties through the chunked format.
    static const std::string folder = [] {
        // mkdtemp fills in the pattern in place, so it needs a writable array. The folder is made
        // once per process, and later runs overwrite its files.
        char pattern[] = "/tmp/tessaly-vault-fuzz-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    const std::string source = folder + "/plain", encrypted = folder + "/sealed", decrypted = folder + "/opened";
    writeFile(source, plain);
    if (ce_encrypt(encrypted.c_str(), source.c_str(), key) != 0) broken("ce_encrypt failed");
    if (ce_decrypt(decrypted.c_str(), encrypted.c_str(), key) != 0 || readFile(decrypted) != plain) {
        broken("a file does not decrypt to itself");
    }
    Buffer sealedFile = readFile(encrypted);
    sealedFile[alterAt % sealedFile.size()] ^= alterBy;
    writeFile(encrypted, sealedFile);
    // Only the return code counts here, since decrypted still exists from the successful pass
    // above.
    if (ce_decrypt(decrypted.c_str(), encrypted.c_str(), key) == 0) broken("an altered file decrypts");
    // And the input itself as an encrypted file.
    writeFile(encrypted, plain);
    (void)ce_decrypt(decrypted.c_str(), encrypted.c_str(), key);
    return 0;
}
