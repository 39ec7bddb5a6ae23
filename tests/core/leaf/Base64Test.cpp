#include "core/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaly {
namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(Base64, EncodesTheStandardVectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE", "//4="}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(bytesOf(plain)), encoded) << plain;
        EXPECT_EQ(base64DecodeStrict(encoded), bytesOf(plain)) << encoded;
    }
}

TEST(Base64, LenientDecodingSkipsForeignCharactersAndStopsAtPadding) {
    EXPECT_EQ(base64Decode("Zm9v\nYmFy"), bytesOf("foobar"));
    EXPECT_EQ(base64Decode("Zg==Zm9v"), bytesOf("f"));
    EXPECT_EQ(base64Decode(""), std::nullopt);
    EXPECT_EQ(base64Decode("!!!"), std::nullopt);
}

TEST(Base64, StrictDecodingRefusesAnythingButThePaddedForm) {
    struct Case {
        const char* label;
        const char* text;
    };
    const Case refused[] = {
        {"length not a multiple of four", "Zm9"},
        {"line break", "Zm9v\nYmFy"},
        {"character outside the alphabet", "Zm9*"},
        {"three padding characters", "Z==="},
        {"padding in the middle", "Zg==Zm9v"},
        {"non-zero bits under the padding", "Zh=="},
        {"URL-safe alphabet", "-_4="},
    };
    for (const auto& c : refused) EXPECT_EQ(base64DecodeStrict(c.text), std::nullopt) << c.label;
    EXPECT_EQ(base64DecodeStrict(""), Bytes{});
}

}  // namespace
}  // namespace tessaly
