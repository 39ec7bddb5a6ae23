/*
 * Overlaps vault work on other threads with the dropping and replacing of the key pair, and checks
 * that work already begun still ends with a usable result. One test swaps the pair during a single
 * long file encryption and opens the output with the record saved beforehand. The other lets three
 * readers loop over hashes, text encryption and state through fifty replacements. Both go through
 * the shared zero() vault and join their threads before judging the outcome.
 */
#include "tests/support/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using test::VaultTest;

// Registered by a static initializer, so it is in place before the tests run; googletest takes
// ownership of the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::VaultEnvironment);

// Writes whole 64 KiB blocks, so a size in between is rounded up; 32 MiB takes exactly 512 writes.
fs::path writeLargeFile(std::size_t size) {
    const fs::path path = fs::temp_directory_path() / ("tessaly-vault-large-" + std::to_string(getpid()));
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 16, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
    for (std::size_t written = 0; written < size; written += block.size()) out.write(block.data(), block.size());
    return path;
}

// Run under AddressSanitizer and ThreadSanitizer too (a build with -DTESSALY_SANITIZE=address
// or thread): the key in use must outlive the pair being dropped and replaced meanwhile.
TEST_F(VaultTest, LargeFileEncryptsWithItsKeyWhileThePairIsDropped) {
    activate("1234");
    // Taken before the worker starts, because after the swap the current pair no longer holds the
    // key this file was encrypted with.
    const VaultKeyRecord keyInUse = zero().currentPair().data;
    const fs::path source = writeLargeFile(std::size_t{32} << 20);
    const fs::path encrypted = source.string() + ".enc";
    const fs::path decrypted = source.string() + ".dec";

    std::atomic<bool> done{false};
    // A plain bool is enough: it is read only after join(), which orders the worker's write before
    // the read.
    bool encryptedOk = false;
    std::thread worker([&] {
        encryptedOk = zero().encryptFileFrom(source.string(), encrypted.string());
        done = true;
    });
    while (!done && (!fs::exists(encrypted) || fs::file_size(encrypted) == 0)) std::this_thread::yield();
    // The wait above also ends when the worker finishes first; such a run overlaps nothing and
    // must not pass.
    const bool droppedMidway = !done;

    zero().cleanKeyDatas();
    zero().generateKey("5678");
    zero().makeKeyAvailable();
    zero().cleanKeyInfo();
    worker.join();

    EXPECT_TRUE(droppedMidway) << "the file was done before the pair went; make it larger";
    ASSERT_TRUE(encryptedOk);
    ASSERT_EQ(ce_decrypt(decrypted.c_str(), encrypted.c_str(), keyInUse->key), 0);
    std::ifstream a(source, std::ios::binary), b(decrypted, std::ios::binary);
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b), {}));
    for (const auto& path : {source, encrypted, decrypted}) fs::remove(path);
}

TEST_F(VaultTest, ReadersNeverSeeAReleasedRecord) {
    activate("1234");
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                // An absent hash is a normal answer here, since the writer may just have dropped
                // the pair.
                const auto hash = zero().currentKeyHash();
                if (hash) {
                    EXPECT_EQ(hash->size(), 64u);
                }
                if (const auto text = zero().encryptDataToBase64String("clip")) {
                    (void)zero().decryptBase64String(text);
                }
                (void)zero().state();
                ++rounds;
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        zero().generateKey("pin" + std::to_string(i));
        zero().makeKeyAvailable();
        // The two intervals mix the states the readers meet: round 3 drops only the key data,
        // round 7 only the key info, and rounds 0, 21 and 42 both.
        if (i % 3 == 0) zero().cleanKeyDatas();
        if (i % 7 == 0) zero().cleanKeyInfo();
        test::drainMainQueue();
    }
    // On a loaded machine the readers may not have been scheduled yet: let each get a turn.
    for (int i = 0; i < 1000 && rounds < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_GT(rounds, 0);
}

}  // namespace
}  // namespace tessaly
