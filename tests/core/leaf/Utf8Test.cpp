#include "core/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaly {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedAndRefusesEveryMalformedShape) {
    struct Case {
        const char* label;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII with NUL", std::string("a\0b", 3), true},
        {"two, three and four bytes", "\xC3\xA9\xE9\x95\xBF\xF0\x9F\x98\x80", true},
        {"highest code point U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"lone continuation byte", "\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte NUL", "\xE0\x80\x80", false},
        {"surrogate U+D800", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
        {"truncated at the end", "abc\xE9\x95", false},
        {"continuation missing in the middle", "\xE9\x41\xBF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.label;
}

TEST(EncodeUtf8, RoundTripsAtEveryLengthBoundary) {
    for (const std::uint32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        const std::string bytes = encodeUtf8(cp);
        EXPECT_TRUE(isValidUtf8(bytes)) << std::hex << cp;
        EXPECT_EQ(bytes.size(), cp < 0x80 ? 1u : cp < 0x800 ? 2u : cp < 0x10000 ? 3u : 4u) << std::hex << cp;
    }
}

TEST(Utf8HeadOfUtf16Units, CountsUtf16UnitsAndNeverSplitsACharacter) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    const std::string han = "\xE9\x95\xBF";        // one unit, three bytes
    struct Case {
        const char* label;
        std::string text;
        std::size_t units;
        std::string head;
    };
    const Case cases[] = {
        {"shorter than the limit", "abc", 10, "abc"},
        {"zero units", "abc", 0, ""},
        {"three-byte characters count one", han + han + han, 2, han + han},
        {"a pair that would be split moves the cut before it", "a" + emoji, 2, "a"},
        {"a whole pair fits", "a" + emoji, 3, "a" + emoji},
        {"a malformed byte counts one and is kept", std::string("\xFF") + "ab", 2, std::string("\xFF") + "a"},
        {"a truncated lead counts one", "a\xE9", 2, "a\xE9"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8HeadOfUtf16Units(c.text, c.units), c.head) << c.label;
}

}  // namespace
}  // namespace tessaly
