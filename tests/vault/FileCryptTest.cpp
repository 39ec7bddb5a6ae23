/*
 * Encrypts and decrypts real files in a temporary directory and checks sizes, round trips and the
 * refusal of damaged, truncated or unreadable input. The fixture's seal() writes a plaintext and
 * returns the encrypted bytes; a test alters those bytes and passes them to open(), which writes
 * them back and returns the decryption result. The three files have fixed names inside the
 * directory, so each call replaces what the previous one left there.
 */
#include "CryptTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;

// Bytes of the stream header that comes before the first chunk.
constexpr size_t kHeader = 24;
// Counts encrypted bytes, not plaintext: 4096 + 17 = 4113 for a full chunk.
constexpr size_t kChunk = CE_FILE_CHUNK_BYTES;

class FileCrypt : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() replaces the X characters in place, so it needs a writable string, which then
        // holds the real directory name.
        std::string pattern = (fs::temp_directory_path() / "vault-crypto-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static void write(const std::string& file, const ByteVector& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    static ByteVector read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Encrypts plain into "sealed" and answers its bytes.
    ByteVector seal(const ByteVector& plain, const Key& key) {
        write(path("plain"), plain);
        // EXPECT instead of ASSERT, because googletest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_EQ(ce_encrypt(path("sealed").c_str(), path("plain").c_str(), key.data()), 0);
        return read(path("sealed"));
    }

    // Hands back the result code unchecked, so that the same helper serves tests that expect
    // success and tests that expect -1.
    int open(const ByteVector& sealed, const Key& key) {
        write(path("sealed"), sealed);
        return ce_decrypt(path("opened").c_str(), path("sealed").c_str(), key.data());
    }

    fs::path dir_;
};

TEST_F(FileCrypt, EncryptedSizesAndRoundTrip) {
    const Key key = randomKey();
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(c.plain);
        const ByteVector plain = randomBytes(c.plain);
        const ByteVector sealed = seal(plain, key);
        // A full chunk is still followed by a final one: 4096 bytes give 24 + 4113 + 17 = 4154,
        // and 4097 bytes give 24 + 4113 + 18 = 4155.
        EXPECT_EQ(sealed.size(), c.file);
        ASSERT_EQ(open(sealed, key), 0);
        EXPECT_EQ(read(path("opened")), plain);
    }
}

TEST_F(FileCrypt, DamagedOrForeignFilesFail) {
    const Key key = randomKey();
    const ByteVector sealed = seal(randomBytes(2 * 4096 + 100), key);  // two full chunks, then a FINAL of 100
    // 24 + 2 * 4113 + 117 = 8367. The offsets below rely on this layout, so the test stops here if
    // it does not hold.
    ASSERT_EQ(sealed.size(), kHeader + 2 * kChunk + 117);

    auto flipped = [&](size_t at) {
        ByteVector changed = sealed;
        changed[at] ^= 0x01;
        return changed;
    };
    auto cut = [&](size_t len) { return ByteVector(sealed.begin(), sealed.begin() + static_cast<long>(len)); };
    // Keeps the header and first chunk and joins the final chunk straight on. Each remaining piece
    // is unaltered, so only the link between successive chunks can reveal the gap.
    ByteVector middleRemoved = cut(kHeader + kChunk);
    middleRemoved.insert(middleRemoved.end(), sealed.begin() + kHeader + 2 * kChunk, sealed.end());
    ByteVector appended = sealed;
    appended.push_back(0);

    // Cutting at 24 + 2 * 4113 = 8250 ends on a chunk boundary, where only the missing final chunk
    // shows the loss; cutting at 24 + 4113 + 2000 = 6137 leaves the second chunk incomplete.
    struct {
        const char* what;
        ByteVector bytes;
    } cases[] = {
        {"header byte", flipped(5)},
        {"middle chunk byte", flipped(kHeader + kChunk + 100)},
        {"first chunk tag", flipped(kHeader + kChunk - 1)},
        {"last chunk removed", cut(kHeader + 2 * kChunk)},
        {"cut inside a chunk", cut(kHeader + kChunk + 2000)},
        {"header only", cut(kHeader)},
        {"short header", cut(kHeader - 1)},
        {"middle chunk removed", middleRemoved},
        {"bytes after the final chunk", appended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(open(c.bytes, key), -1);
    }
    EXPECT_EQ(open(sealed, randomKey()), -1) << "wrong key";
}

TEST_F(FileCrypt, StreamEndingWithoutFinalTagFails) {
    // A well-formed stream whose last message is not FINAL: it was cut after that message.
    const Key key = randomKey();
    // One message of 100 bytes grows by 17, so with the header the stream is 141 bytes long.
    ByteVector sealed(kHeader + 100 + 17);
    crypto_secretstream_xchacha20poly1305_state state;
    ASSERT_EQ(crypto_secretstream_xchacha20poly1305_init_push(&state, sealed.data(), key.data()), 0);
    const ByteVector plain = randomBytes(100);
    ASSERT_EQ(
        crypto_secretstream_xchacha20poly1305_push(&state, sealed.data() + kHeader, nullptr, plain.data(), plain.size(),
                                                   nullptr, 0, crypto_secretstream_xchacha20poly1305_TAG_MESSAGE),
        0);
    EXPECT_EQ(open(sealed, key), -1);
}

TEST_F(FileCrypt, MissingSourceWritesNothing) {
    const Key key = randomKey();
    EXPECT_EQ(ce_encrypt(path("out").c_str(), path("absent").c_str(), key.data()), -1);
    EXPECT_EQ(ce_decrypt(path("out").c_str(), path("absent").c_str(), key.data()), -1);
    // Neither call may leave an output file behind, not even an empty one, when its source cannot
    // be opened.
    EXPECT_FALSE(fs::exists(path("out")));
}

TEST_F(FileCrypt, ReadAndWriteErrorsFail) {
    const Key key = randomKey();
    // Called for the files it leaves as well: "plain" and "sealed" are the readable sources used
    // below, so those calls can fail only because of their destination.
    const ByteVector sealed = seal(randomBytes(10000), key);
    fs::create_directory(path("folder"));

    // On Linux a directory can be opened for reading but not read, so this is a different failure
    // from the absent source tested above.
    EXPECT_EQ(ce_encrypt(path("out").c_str(), path("folder").c_str(), key.data()), -1) << "unreadable source";
    EXPECT_EQ(ce_decrypt(path("out").c_str(), path("folder").c_str(), key.data()), -1) << "unreadable source";
    const std::string noFolder = path("missing/out");
    EXPECT_EQ(ce_encrypt(noFolder.c_str(), path("plain").c_str(), key.data()), -1);
    EXPECT_EQ(ce_decrypt(noFolder.c_str(), path("sealed").c_str(), key.data()), -1);

    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to provoke a failed write";
    // /dev/full can be opened but refuses written data for lack of space. With buffered output
    // such an error may surface as late as the flush or close.
    EXPECT_EQ(ce_encrypt("/dev/full", path("plain").c_str(), key.data()), -1);
    EXPECT_EQ(ce_decrypt("/dev/full", path("sealed").c_str(), key.data()), -1);
}

}  // namespace
}  // namespace tessaly::test
