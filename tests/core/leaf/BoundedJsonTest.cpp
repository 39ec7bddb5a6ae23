#include "core/BoundedJson.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaly {
namespace {

std::string nestedObjects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text.append(depth, '}');
    return text;
}

std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(BoundedJson, TakesNestingUpToTheBoundAndRefusesDeeper) {
    EXPECT_FALSE(parseBoundedJson(nestedObjects(kMaxJsonDepth)).is_discarded());
    EXPECT_TRUE(parseBoundedJson(nestedObjects(kMaxJsonDepth + 1)).is_discarded());
    EXPECT_FALSE(parseBoundedJson(nestedArrays(kMaxJsonDepth)).is_discarded());
    EXPECT_TRUE(parseBoundedJson(nestedArrays(kMaxJsonDepth + 1)).is_discarded());
}

TEST(BoundedJson, SeventyThousandLevelsAreRefusedWithoutCrashing) {
    const std::string hostile = nestedObjects(70000);
    EXPECT_TRUE(parseBoundedJson(hostile).is_discarded());
    EXPECT_TRUE(parseBoundedJson(toBytes(hostile)).is_discarded());
    EXPECT_TRUE(parseBoundedJson(std::string(70000, '[')).is_discarded());  // unclosed as well
}

TEST(BoundedJson, CountsOnlyBracketsOutsideStrings) {
    struct Case {
        std::string text;
        std::size_t maxDepth;
        bool tooDeep;
    };
    const Case cases[] = {
        {R"({"a":"[[[[{{{{"})", 1, false},
        {R"({"a":"\"[[[["})", 1, false},         // an escaped quote does not end the string
        {R"({"a":"\\",  "b":[[1]]})", 2, true},  // an escaped backslash does
        {R"([1,[2],[3],[4]])", 2, false},        // siblings do not add up
        {R"({"a":{"b":{}}})", 3, false},
        {R"({"a":{"b":{}}})", 2, true},
        {"", 0, false},
        {"]]]]{", 1, false},  // stray closers do not lend depth
    };
    for (const auto& c : cases) EXPECT_EQ(jsonNestsDeeperThan(c.text, c.maxDepth), c.tooDeep) << c.text;
}

TEST(BoundedJson, MalformedTextIsDiscardedNeverThrown) {
    for (const std::string text : {"", "{", "{\"a\":}", "[1,2", "\xff\xfe", "nul", "{\"a\":\"\\u12\"}"})
        EXPECT_TRUE(parseBoundedJson(text).is_discarded()) << text;
    EXPECT_EQ(parseBoundedJson(std::string(R"({"code":0,"list":[1,"x"]})"))["list"][1], "x");
}

}  // namespace
}  // namespace tessaly
