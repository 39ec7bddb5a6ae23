/*
 * Checks the pinyin data from end to end: the exact bytes of the generated file, the reading lists
 * built from it, and the code that strips tones, measures UTF-8 and splits typed words. Lookups,
 * stripping and splitting go through the one table that SimpleTokenizer::get_pinyin() hands out.
 * The expected numbers depend on each other: 41499 lines less two header lines are the 41497
 * entries that the lookup, walk and thread tests expect again. A new data file therefore means
 * updating the byte, line, entry and distinct-reading counts together.
 */
#include "core/Utf8.h"
#include "fts/PinYin.h"
#include "fts/SimpleTokenizer.h"
#include "resources/ResourceSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

TESSALY_RESOURCE_SET(pinyin_text)

namespace {

using tessaly::simple_tokenizer::PinYin;
using tessaly::simple_tokenizer::SimpleTokenizer;
using Strings = std::vector<std::string>;

const PinYin& table() { return SimpleTokenizer::get_pinyin(); }

std::string readBuiltDataFile() {
    const char* build = std::getenv("TESSALY_BUILD_DIR");
    // Without TESSALY_BUILD_DIR the path is relative to the current directory. Binary mode keeps
    // the bytes unchanged, which the size and '\r' checks depend on.
    std::ifstream in(std::string(build ? build : ".") + "/contrib/pinyin.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PinYinDataFile, GeneratedFileHasTheDatasetsExactShape) {
    const std::string text = readBuiltDataFile();
    EXPECT_EQ(text.size(), 920298u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 41499);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_TRUE(
        text.starts_with("# version: 0.12.0\n# source: https://github.com/mozillazg/pinyin-data\n"
                         "U+3007: líng,yuán,xīng  # 〇\n"));
    EXPECT_TRUE(text.ends_with("U+30EDE: biáng  # 𰻞\n"));
    // The newline at both ends of each needle makes it match a whole line, so an extra or missing
    // reading fails too. The split literals spell a letter followed by a combining accent, as m
    // with a grave accent has no single code point.
    for (const char* line :
         {"\nU+4E2D: zhōng,zhòng  # 中\n", "\nU+884C: xíng,háng,héng,xìng,hàng  # 行\n",
          "\nU+5463: ḿ,m\xCC\x80,móu  # 呣\n", "\nU+6B38: āi,ǎi,ê\xCC\x84,ế,ê\xCC\x8C,ề,xiè,éi,ěi,èi,ēi  # 欸\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    // The program reads the same bytes, compiled in.
    EXPECT_EQ(tessaly::resources::resourceSet_pinyin_text().open("contrib/pinyin.txt").view(), text);
}

TEST(PinYin, ReadingsOfCharacters) {
    // A list holds each toneless reading plus its first byte. For 重 that is chong, tong and zhong
    // with c, t and z.
    const std::vector<std::pair<std::string, Strings>> cases = {
        {"中", {"z", "zhong"}},
        {"重", {"c", "chong", "t", "tong", "z", "zhong"}},
        {"长", {"c", "chang", "z", "zhang"}},
        {"吓", {"a", "e", "x", "xia"}},
        {"绿", {"l", "lu", "u"}},
        {"行", {"h", "hang", "heng", "x", "xing"}},
        {"呣", {"\x80", "m", "mou"}},
        {"呃", {"", "\xA0", "\xA0i", "e"}},
        {"湛", {"c", "chen", "d", "dan", "j", "jin", "s", "shen", "t", "tan", "y", "yin", "z", "zhan"}},
        {"𰻞", {"b", "biang"}},
        {"中国", {"z", "zhong"}},  // only the first character counts
        {"!", {}},
        {"a", {}},
        {"", {}},
        {"\xE4", {}},
        {"\xE4\xB8", {}},
    };
    for (const auto& [character, readings] : cases) {
        // Lists are in unsigned byte order, so bytes from 0x80 up sort after the letters.
        Strings expected = readings;
        // Plain char is signed on common platforms, so without the casts "\x80" would sort before
        // "m" and the 呣 case would expect the wrong order.
        std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
        });
        EXPECT_EQ(table().get_pinyin(character), expected) << character;
    }
    // The cases above include characters with no entry, such as "!" and the cut-off "\xE4", so a
    // lookup that inserted its key would show up in this count.
    EXPECT_EQ(table().size(), 41497u) << "lookups must never add entries";
}

// Walks every code point the file can hold and checks what the rest of the extension relies on.
TEST(PinYin, BuiltTableHoldsSortedListsWithTheirInitials) {
    std::set<std::string> distinct;
    std::size_t entries = 0;
    std::size_t longest = 0;
    // The walk ends above U+30EDE, the last code point in the data file, so it passes every entry.
    for (int cp = 0; cp <= 0x31000; ++cp) {
        const auto& list = table().get_pinyin(tessaly::encodeUtf8(static_cast<std::uint32_t>(cp)));
        if (list.empty()) continue;
        ++entries;
        longest = std::max(longest, list.size());
        // The predicate matches a neighbouring pair that is not strictly ascending, so one search
        // rejects both a wrong order and a duplicate.
        EXPECT_TRUE(std::adjacent_find(list.begin(), list.end(),
                                       [](const auto& a, const auto& b) { return !(a < b); }) == list.end())
            << std::hex << cp;
        for (const std::string& s : list) {
            distinct.insert(s);
            // The initial is one byte, not one character: "\xA0i" needs "\xA0" in its list. An
            // empty reading is its own initial, since substr(0, 1) of it is empty.
            EXPECT_NE(std::find(list.begin(), list.end(), s.substr(0, 1)), list.end()) << std::hex << cp;
        }
    }
    EXPECT_EQ(entries, 41497u);
    EXPECT_EQ(longest, 14u);
    EXPECT_EQ(distinct.size(), 501u);
    // ü is reduced to plain u, as in lǜ giving lu, so no stored reading is spelled with v.
    for (const std::string& s : distinct) EXPECT_EQ(s.find('v'), std::string::npos) << s;
}

TEST(PinYin, ToPlainStepsOverCommasByTheWidthOfTheLetterBefore) {
    using Set = std::set<std::string>;
    // In "xià,hè,hà" the letter before each comma is two bytes wide, so the step covers the comma
    // and the h after it, leaving xia, e and a. In "è,e,ài" the first step covers ",e", the next
    // comma then closes an empty reading, and its step of two lands on the second byte of à, which
    // gives "\xA0i". After a plain letter, as in "zhōng,zhòng", the step is one byte and nothing
    // is lost.
    const std::vector<std::pair<std::string, Set>> cases = {
        {"zhōng,zhòng", {"z", "zhong"}},
        {"xíng,háng,héng,xìng,hàng", {"h", "hang", "heng", "x", "xing"}},
        {"ńg", {"n", "ng"}},
        {"xià,hè,hà", {"a", "e", "x", "xia"}},
        {"lǜ,lù", {"l", "lu", "u"}},
        {"è,e,ài", {"", "e", "\xA0", "\xA0i"}},
        {"ḿ,m\xCC\x80,móu", {"m", "mou", "\x80"}},
        {"ê\xCC\x84", {"e", "e\xCC"}},
    };
    for (const auto& [readings, expected] : cases) EXPECT_EQ(table().to_plain(readings), expected) << readings;
}

TEST(PinYin, Utf8Helpers) {
    // The length comes from the lead byte alone. A stray continuation byte (0x80 to 0xBF) counts
    // as one byte, and everything from 0xF0 up counts as four.
    const std::vector<std::pair<int, int>> lengths = {
        {0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2},
        {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 4}, {0xFF, 4},
    };
    for (const auto& [lead, length] : lengths)
        EXPECT_EQ(PinYin::get_str_len(static_cast<unsigned char>(lead)), length) << lead;

    // Only the first character is decoded, so "ab" gives 0x61. Empty text, or text shorter than
    // its lead byte announces, gives -1.
    const std::vector<std::pair<std::string, int>> points = {
        {"中", 0x4E2D}, {"\xE4\xB8", -1}, {"ab", 0x61}, {"", -1}, {"é", 0xE9}, {"𰻞", 0x30EDE}, {"\x80", 0x80},
    };
    for (const auto& [text, cp] : points) EXPECT_EQ(PinYin::codepoint(text), cp) << text;
}

TEST(PinYin, SplitsOfTypedWords) {
    using Set = std::set<std::string>;
    // Words of up to 20 letters come back whole, letter by letter, and cut into syllables; the
    // 21-letter word comes back only whole. Apart from the letter-by-letter form, a lone initial
    // appears only as the last part: xianr gives xian+r but not xia+n+r.
    const std::vector<std::pair<std::string, Set>> cases = {
        {"a", {"a"}},
        {"ab", {"a+b", "ab"}},
        {"lv", {"l+v", "lv"}},
        {"xian", {"x+i+a+n", "xi+a+n", "xi+an", "xia+n", "xian"}},
        {"xianr", {"x+i+a+n+r", "xi+an+r", "xian+r", "xianr"}},
        {"zhongguo", {"z+h+o+n+g+g+u+o", "zhong+gu+o", "zhong+guo", "zhongguo"}},
        {"pinyin", {"p+i+n+y+i+n", "pin+yi+n", "pin+yin", "pinyin"}},
        {"zhon", {"z+h+o+n", "zhon"}},
        {"zhonghuarenmingonghe",
         {"z+h+o+n+g+h+u+a+r+e+n+m+i+n+g+o+n+g+h+e", "zhong+hu+a+ren+min+gong+he", "zhong+hua+ren+min+gong+he",
          "zhonghuarenmingonghe"}},
        {"abcdefghijklmnopqrstu", {"abcdefghijklmnopqrstu"}},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(table().split_pinyin(word), expected) << word;

    const auto many = table().split_pinyin("anananananananananan");
    // Each further "an" doubles the syllable splits, so ten of them give 1024; the
    // letter-by-letter form and the whole word make 1026.
    EXPECT_EQ(many.size(), 1026u);
    // '+' sorts before the letters, which puts the letter-by-letter form first in the set.
    EXPECT_EQ(*many.begin(), "a+n+a+n+a+n+a+n+a+n+a+n+a+n+a+n+a+n+a+n");
}

TEST(PinYin, ConcurrentFirstUseBuildsOneTable) {
    constexpr int kThreads = 8;
    // The latch releases the threads together once all eight have arrived, so that their calls
    // overlap as much as possible.
    std::latch start(kThreads);
    std::vector<const PinYin*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            const PinYin& pinyin = SimpleTokenizer::get_pinyin();
            // Each thread writes its own element of a vector sized beforehand, so no lock is
            // needed; the elements are read only after the joins.
            seen[static_cast<std::size_t>(i)] = &pinyin;
            EXPECT_EQ(pinyin.get_pinyin("中"), (Strings{"z", "zhong"}));
            EXPECT_EQ(pinyin.size(), 41497u);
        });
    }
    for (auto& t : threads) t.join();
    for (const PinYin* p : seen) EXPECT_EQ(p, seen.front());
}

}  // namespace
