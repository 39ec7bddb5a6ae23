/*
 * Compares request signatures with fixed vectors and checks that no signature is made without a
 * 32-byte key. ZeroManager::sign() takes its key from the process-wide RequestSigningKey, while
 * signRequest() receives one as an argument, and both must agree. Because that key is shared, each
 * test sets or clears it before use.
 */
#include "vault/RequestSignature.h"
#include "vault/ZeroManager.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tessaly {
namespace {

Bytes signingKey() {
    Bytes key(32);
    std::iota(key.begin(), key.end(), 0);  // 00 01 ... 1f
    return key;
}

// Vectors from Python's hashlib, independent of libsodium:
//   hashlib.blake2b(payload + ts.to_bytes(8, "little", signed=True), digest_size=32,
//                   key=bytes(range(32))).hexdigest()
TEST(RequestSignature, MatchesIndependentVectors) {
    struct Case {
        std::optional<std::string> payload;
        std::int64_t timestamp;
        const char* signature;
    };
    // A missing payload and an empty one sign alike, since both leave only the eight timestamp
    // bytes to hash. Timestamp -1 contributes eight ff bytes.
    const Case cases[] = {
        {R"({"user_token":"abc"})", 1766327400123, "cc1fe77a43b33ba5b2e5661f4f4f044355bedce3cf5fbac38a11b515d982ddd5"},
        {std::nullopt, 0, "223b9a195adefb1f293d6c0971a8fdb3d95276881614005cc0773778f9fdd202"},
        {"", 0, "223b9a195adefb1f293d6c0971a8fdb3d95276881614005cc0773778f9fdd202"},
        {std::nullopt, -1, "1816c61ff6c815c1c7660ebe2b45c79cee8c946fca6d016ba4beb4386cad531f"},
    };
    ASSERT_TRUE(RequestSigningKey::set(signingKey()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.value_or("(no payload)") + " at " + std::to_string(c.timestamp));
        // Stays unset for a case without payload, so absent and empty are passed on as different
        // inputs.
        std::optional<Bytes> payload;
        if (c.payload) payload = toBytes(*c.payload);
        EXPECT_EQ(ZeroManager::sign(c.timestamp, payload), c.signature);
        EXPECT_EQ(signRequest(signingKey(), c.timestamp, payload), c.signature);
    }
    // Otherwise the key would stay set for later tests in the same process.
    RequestSigningKey::clear();
}

TEST(RequestSignature, NothingWithoutAProvisionedKey) {
    RequestSigningKey::clear();
    EXPECT_EQ(ZeroManager::sign(1, toBytes("body")), std::nullopt);
    // One byte too short and one too long; a refused key must also leave nothing stored, as get()
    // confirms.
    EXPECT_FALSE(RequestSigningKey::set(Bytes(31, 7)));
    EXPECT_FALSE(RequestSigningKey::set(Bytes(33, 7)));
    EXPECT_EQ(RequestSigningKey::get(), std::nullopt);
    EXPECT_EQ(signRequest(Bytes(16, 7), 1, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tessaly
