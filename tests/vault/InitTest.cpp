/*
 * Starts the crypto library twice in each of eight threads after it is already running, and checks
 * that every thread can then hash a key and that nothing reaches standard output.
 */
#include "CryptTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tessaly::test {
namespace {

TEST(CryptoInit, RepeatedAndConcurrentStartsAreSilentAndUsable) {
    ASSERT_GE(sodium_init(), 0);  // someone else started the library first
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    // Starts at -1 so that a result never stored counts as a failure. Each thread writes its own
    // element, so no lock is needed.
    std::vector<int> results(8, -1);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] {
            ce_init();
            ce_init();
            char hash[CE_CHECK_BYTES];
            const Key key{};
            results[i] = ce_key_hash(key.data(), 0, hash);
        });
    for (std::thread& t : threads) t.join();
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int rc : results) EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace tessaly::test
