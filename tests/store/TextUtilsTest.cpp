/*
 * Pins down the Utils helpers that classify clips: the type of a text, the extra types after a
 * base type, the larger of two versions and the image format behind the first bytes. Expected
 * values are literals, mostly in tables, so a new case is usually one more row. Image bytes go
 * through both the in-memory and the file path, which must agree.
 */
#include "store/settings/Utils.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(TypeStrings, TypeFromStringAndFlags) {
    EXPECT_EQ(Utils::typeFromString("HTTPS://x"), "text_txt");
    EXPECT_EQ(Utils::typeFromString("https://x"), "text_url_http");
    EXPECT_EQ(Utils::typeFromString("http://x"), "text_url_http");
    EXPECT_EQ(Utils::typeFromString("http://" + std::string(4090, 'x')), "text_large");
    EXPECT_EQ(Utils::typeFromString(std::string(4096, 'x')), "text_txt");
    // 4096 two-byte characters are 4096 units: not large, though 8192 bytes.
    std::string twoByte;
    for (int i = 0; i < 4096; ++i) twoByte += "\xC3\xBC";
    EXPECT_EQ(Utils::typeFromString(twoByte), "text_txt");
    // 16,384 malformed bytes are as many replacement characters: large.
    EXPECT_EQ(Utils::typeFromString(std::string(4 * 4096 + 4, '\xFF')), "text_large");
    EXPECT_EQ(Utils::typeFromString(std::string(15'000'000, 'x')), "text_large");
    EXPECT_EQ(Utils::typeFromString(twoByte + "x"), "text_large");

    // The part before the first plus is the base type and is left out. A type without a plus gives
    // an empty list, while no type gives no list.
    EXPECT_EQ(Utils::externTypeList(std::string("image_data+zip+enc")), (std::vector<std::string>{"zip", "enc"}));
    EXPECT_EQ(Utils::externTypeList(std::string("text_txt")), std::vector<std::string>{});
    EXPECT_FALSE(Utils::externTypeList(std::nullopt));
}

TEST(Versions, LargeVersion) {
    struct Case {
        const char* one;
        const char* two;
        std::optional<std::string> larger;
    };
    // Components compare as numbers, so 10 beats 9. A missing one counts as 0: 1.2 equals 1.2.0
    // and beats 1.2.-1. So does the x of 1.x, and nullopt means a tie.
    const Case table[] = {
        {"1.10", "1.9", "1.10"},       {"2.1", "2.0.5", "2.1"},       {"1.2.3", "1.2.1.5", "1.2.3"},
        {"1.2.0.1", "1.2", "1.2.0.1"}, {"1.2", "1.2.0.1", "1.2.0.1"}, {"1.2", "1.2.0", std::nullopt},
        {"1.2", "1.2.-1", "1.2"},      {"1.x", "1.0", std::nullopt},  {"6.0.0", "6.0.0", std::nullopt},
    };
    for (const Case& c : table) EXPECT_EQ(Utils::largeVersion(c.one, c.two), c.larger) << c.one << " " << c.two;
}

TEST(ImageFormats, SniffFirstByte) {
    const std::pair<std::string, std::optional<std::string>> table[] = {
        {"\xFF\xD8", "jpg"}, {"\x89PNG", "png"},  {"GIF8", "gif"},    {"II*", "tiff"},
        {"MM\0", "tiff"},    {"x", std::nullopt}, {"", std::nullopt},
    };
    const TempFolder folder;
    for (const auto& [bytes, format] : table) {
        EXPECT_EQ(Utils::typeFromImageData(toBytes(bytes)), format);
        EXPECT_EQ(Utils::typeFromFile(folder.write("sniff", bytes)), format);
    }
    EXPECT_FALSE(Utils::typeFromFile("/nonexistent"));
}

}  // namespace
}  // namespace tessaly
