#include "core/ClipText.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaly {
namespace {

const std::string kHigh = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units

TEST(StringToContent, TitleOfText) {
    const std::pair<std::string, std::string> table[] = {
        {"a  b\nc", "a bc"},
        {"a\t\tb", "a\t\tb"},
        {"a \n b", "a  b"},
        {"l1\r\nl2\rl3\xC2\x85l4\xE2\x80\xA8l5\xE2\x80\xA9l6", "l1l2l3l4l5l6"},
        {std::string(40, 'q'), std::string(30, 'q')},
        {"", ""},
        {std::string(29, 'a') + kHigh, std::string(29, 'a')},  // the pair would straddle unit 30
        {std::string(28, 'a') + kHigh + "b", std::string(28, 'a') + kHigh},
        // Long texts: the title is found far in, across characters, marks and malformed bytes
        // that straddle where the text is read in pieces.
        {std::string(9000, '\n') + "hello", "hello"},
        {std::string(4095, '\n') + "北京abc", "北京abc"},
        {std::string(4096, '\n') + "\xEF\xBB\xBF" + "x", "\xEF\xBB\xBF" + std::string("x")},
        {std::string(4095, '\n') + "\xE5\x8C" + "z", "\xEF\xBF\xBD\xEF\xBF\xBD" + std::string("z")},
        {"\xEF\xBB\xBF" + std::string("lead"), "lead"},
    };
    for (const auto& [text, title] : table) EXPECT_EQ(stringToContent(text), title) << text;
}

TEST(FormatString, FoldsWhitespace) {
    const std::pair<std::string, std::string> table[] = {
        {"  a\n\nb\tc  ", "a  b c "},
        {"a\r\nb", "a b"},
        {"a\rb", "a\rb"},
        {"   ", ""},
    };
    for (const auto& [text, folded] : table) EXPECT_EQ(formatString(text), folded) << text;
}

TEST(SearchShortContent, HeadAndTailOfLongText) {
    std::string words;
    while (words.size() < 4096) words += "word ";
    words.resize(4095);
    EXPECT_EQ(searchShortContent(words), formatString(words));

    std::string long4096 = words + "z";
    const std::string preview = searchShortContent(long4096);
    EXPECT_EQ(preview.size(), 86u);
    EXPECT_EQ(preview.substr(0, 40), long4096.substr(0, 40));
    EXPECT_EQ(preview.substr(40, 6), "......");
    EXPECT_EQ(preview.back(), 'z');

    const std::string lineFeeds = std::string(2048, '\n') + std::string(3000, 'b');
    EXPECT_EQ(searchShortContent(lineFeeds), "......" + std::string(40, 'b'));
    EXPECT_EQ(searchShortContent(""), "");
}

TEST(SearchShortContent, CutsNeverSplitSurrogatePairs) {
    // 39 units then a pair: the 40-unit head keeps 39; the tail window starts inside a pair.
    const std::string text = std::string(39, 'a') + kHigh + std::string(5000, 'm') + kHigh + std::string(39, 'z');
    const std::string preview = searchShortContent(text);
    EXPECT_EQ(preview, std::string(39, 'a') + "......" + std::string(39, 'z'));
    const std::string tailPair = std::string(5000, 'm') + kHigh + std::string(38, 'z');
    EXPECT_EQ(searchShortContent(tailPair).substr(40), "......" + kHigh + std::string(38, 'z'));
}

TEST(Urlencode, FormEncoding) {
    EXPECT_EQ(urlencode("a b&\xC3\xBC"), "a+b%26%C3%BC");
    EXPECT_EQ(urlencode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(urlencode("/?=+%"), "%2F%3F%3D%2B%25");
    EXPECT_EQ(urlencode(""), "");
}

TEST(AwkF, Fields) {
    EXPECT_EQ(awkF("a_b_c", "_", 2), "b");
    EXPECT_EQ(awkF("a_b_c", "_", 1), "a");
    EXPECT_EQ(awkF("a_b_c", "_", 3), "c");
    EXPECT_EQ(awkF("a__c", "_", 2), "");
    EXPECT_FALSE(awkF("a_b_c", "_", 0));
    EXPECT_FALSE(awkF("a_b_c", "_", 4));
}

TEST(FileHelpers, UrlAndExistence) {
    EXPECT_EQ(fileURL("/tmp/a b.txt"), "file:///tmp/a%20b.txt");
    EXPECT_EQ(fileURL(""), "");
    EXPECT_TRUE(filePathExist("/"));
    EXPECT_FALSE(filePathExist("/nonexistent"));
}

TEST(KnowingType, OnlyTheKindBeforeTheFirstUnderscoreCounts) {
    EXPECT_TRUE(isKnowingType("file_pdf+zip+enc"));
    EXPECT_TRUE(isKnowingType("text"));
    EXPECT_FALSE(isKnowingType("texts_txt"));
    EXPECT_FALSE(isKnowingType("video_mp4"));
}

}  // namespace
}  // namespace tessaly
