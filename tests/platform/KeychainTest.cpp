#include "platform/Keychain.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::platform;

TEST(MemoryKeychain, KeepsItemsByServiceAndAccount) {
    auto keychain = makeMemoryKeychain();
    EXPECT_TRUE(keychain->isPersistent());
    EXPECT_FALSE(makeMemoryKeychain(false)->isPersistent());
    const Bytes secret{0, 1, 2, 0, 255};
    EXPECT_TRUE(keychain->write("s", "a", secret));
    EXPECT_TRUE(keychain->write("s", "b", toBytes("other")));
    EXPECT_EQ(keychain->read("s", "a"), secret);
    EXPECT_FALSE(keychain->read("t", "a"));
    EXPECT_TRUE(keychain->remove("s", "a"));
    EXPECT_FALSE(keychain->remove("s", "a"));
    EXPECT_FALSE(keychain->read("s", "a"));
    EXPECT_EQ(keychain->read("s", "b"), toBytes("other"));
}
