// The preview's text segments, links and phone numbers, and Tab stepping over them, without a
// display.
#include "search/DataDetector.h"
#include "search/PluginMenuModel.h"
#include "search/SegmentStepping.h"
#include "search/StoredTextRange.h"
#include "search/TextSegmenter.h"

#include <gtest/gtest.h>

namespace tessaly::search {
namespace {

using Type = TextSegmentType;

// Location and length count UTF-16 units of the whole text, not of the paragraph. The range may be
// wider than the text, because blanks are trimmed from the text but kept in the range: "see" is
// three units long, yet its range is 0+4.
struct Expected {
    Type type;
    QString text;
    std::int64_t location;
    std::int64_t length;
};

// The order of the segments is part of the expectation, since they are compared index by index.
struct SegmentCase {
    const char* name;
    QString text;
    std::vector<Expected> segments;
};

TEST(TextSegmenter, CutsParagraphsAroundLinksAndPhoneNumbers) {
    // Four UTF-8 bytes make one code point and, in a QString, a surrogate pair. With the blank
    // after it the sentence therefore spans 0+3, and the link starts at 3 rather than 2.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // outside the BMP: two units
    // Offsets run on across paragraphs. In "one\r\ntwo\rthree\n" the CR LF takes units 3 and 4, so
    // "two" starts at 5; the lone CR is unit 8, so "three" starts at 9. Leading blanks belong to
    // the range too: the tab at 5 makes the last segment of the blank-paragraph case 5+2, although
    // its text is just "b".
    const std::vector<SegmentCase> cases = {
        {"empty text", "", {}},
        {"a link alone", "https://example.com/a", {{Type::url, "https://example.com/a", 0, 21}}},
        {"words, link, words: the first range keeps the blank before the link",
         "see https://a.cn/x then",
         {{Type::sentence, "see", 0, 4}, {Type::url, "https://a.cn/x", 4, 14}, {Type::sentence, "then", 18, 5}}},
        {"two links with only blanks between",
         "http://a.com   http://b.com",
         {{Type::url, "http://a.com", 0, 12}, {Type::url, "http://b.com", 15, 12}}},
        {"three paragraphs, CR LF, CR and LF; terminators belong to none",
         "one\r\ntwo\rthree\n",
         {{Type::sentence, "one", 0, 3}, {Type::sentence, "two", 5, 3}, {Type::sentence, "three", 9, 5}}},
        {"blank paragraphs give nothing", "a\n \n\n\tb", {{Type::sentence, "a", 0, 1}, {Type::sentence, "b", 5, 2}}},
        {"a phone number splits its sentence",
         "请拨打13812345678联系我",
         {{Type::sentence, "请拨打", 0, 3}, {Type::phone, "13812345678", 3, 11}, {Type::sentence, "联系我", 14, 3}}},
        {"a character outside the BMP counts two units",
         emoji + " www.qq.com",
         {{Type::sentence, emoji, 0, 3}, {Type::url, "www.qq.com", 3, 10}}},
        {"paragraph separator",
         QString("a") + QChar::ParagraphSeparator + "b",
         {{Type::sentence, "a", 0, 1}, {Type::sentence, "b", 2, 1}}},
    };
    for (const auto& c : cases) {
        const auto segments = TextSegmenter::segments(c.text, "CN");
        // A fatal check, because the loop below indexes both lists by the same i. A wrong count
        // ends the whole test, so the cases after it are not run.
        ASSERT_EQ(segments.size(), c.segments.size()) << c.name;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].type, c.segments[i].type) << c.name << " #" << i;
            EXPECT_EQ(segments[i].text, c.segments[i].text) << c.name << " #" << i;
            EXPECT_EQ(segments[i].range, (TextRange{c.segments[i].location, c.segments[i].length}))
                << c.name << " #" << i;
        }
    }
}

// Shared by the two detector tests. The phone test never reads urls and leaves it empty, even for
// its row that finds a link.
struct DetectCase {
    const char* name;
    QString text;
    std::vector<QString> found;  // the matched characters, in order
    std::vector<QString> urls;   // what the links open
};

TEST(DataDetector, FindsLinksWithoutTrailingPunctuation) {
    const std::vector<DetectCase> cases = {
        {"schemes",
         "http://a.com https://b.org/p?q=1 ftp://c.net/f",
         {"http://a.com", "https://b.org/p?q=1", "ftp://c.net/f"},
         {"http://a.com", "https://b.org/p?q=1", "ftp://c.net/f"}},
        {"www host opens as http", "去www.baidu.com看看", {"www.baidu.com"}, {"http://www.baidu.com"}},
        {"e-mail", "写信给 li.ming@example.cn。", {"li.ming@example.cn"}, {"mailto:li.ming@example.cn"}},
        {"full stop and Chinese full stop",
         "见https://a.com/x。然后 http://b.com.",
         {"https://a.com/x", "http://b.com"},
         {"https://a.com/x", "http://b.com"}},
        {"closing bracket it did not open",
         "(see http://a.com/x) and （http://b.com）",
         {"http://a.com/x", "http://b.com"},
         {"http://a.com/x", "http://b.com"}},
        {"a bracket it opened stays", "http://w.org/A_(b)", {"http://w.org/A_(b)"}, {"http://w.org/A_(b)"}},
        {"Chinese right after", "链接http://a.com/p中文", {"http://a.com/p"}, {"http://a.com/p"}},
    };
    for (const auto& c : cases) {
        const auto matches = DataDetector(DataDetector::kLinks).matches(c.text);
        ASSERT_EQ(matches.size(), c.found.size()) << c.name;
        for (std::size_t i = 0; i < matches.size(); ++i) {
            // Cutting the characters out of the source text checks location and length together;
            // an offset wrong by one would show up as shifted text.
            EXPECT_EQ(c.text.mid(matches[i].location, matches[i].length), c.found[i]) << c.name;
            EXPECT_EQ(matches[i].url, c.urls[i]) << c.name;
        }
    }
}

TEST(DataDetector, FindsValidPhoneNumbersOnly) {
    // In the piece boundary row 2044 letters and a blank put the number at units 2045 to 2055, so
    // a matcher that cut the text inside that stretch without looking across the cut would miss
    // it. The last row has a valid mobile number inside a link and expects one match, not two.
    const std::vector<DetectCase> cases = {
        {"mobile", "手机 13812345678", {"13812345678"}, {}},
        {"landline with area code", "电话：010-62345678", {"010-62345678"}, {}},
        {"+86", "call +86 138 1234 5678 now", {"+86 138 1234 5678"}, {}},
        {"Chinese right before", "联系13912345678", {"13912345678"}, {}},
        {"a date is no number", "2026-12-26 开会", {}, {}},
        {"an order number is no number", "订单号 202612260001234567", {}, {}},
        {"across the matcher's piece boundary", QString(2044, u'x') + " 13812345678 tail", {"13812345678"}, {}},
        {"digits of a link stay in the link", "http://a.com/13812345678", {"http://a.com/13812345678"}, {}},
    };
    for (const auto& c : cases) {
        // Links and numbers are looked for together here, which is what lets the last row check
        // that a link wins over the digits inside it. The region is given because most rows have
        // numbers without a country code.
        const auto matches = DataDetector(DataDetector::kAll, "CN").matches(c.text);
        ASSERT_EQ(matches.size(), c.found.size()) << c.name;
        for (std::size_t i = 0; i < matches.size(); ++i) {
            EXPECT_EQ(c.text.mid(matches[i].location, matches[i].length), c.found[i]) << c.name;
        }
    }
}

// The remembered step counts only while the selection is still exactly that segment's range.
// Otherwise the selection's own position decides where the next step lands.
TEST(SegmentStepping, NextAndPreviousFollowTheSelection) {
    // Segments at 0..4, 6..9, 12..20.
    const std::vector<TextSegment> segments = {
        {Type::sentence, "a", {0, 4}}, {Type::url, "b", {6, 3}}, {Type::phone, "c", {12, 8}}};
    // Here current is the index the last step selected, or nullopt when there was no step. It can
    // be stale, since the user may have changed the selection since.
    struct Case {
        const char* name;
        bool next;
        TextRange selection;
        std::optional<std::size_t> current;
        std::optional<std::size_t> expected;
    };
    // The hand selection 2+5 ends at 7, and the first segment starting at 7 or later is the one at
    // 12, index 2. Going back from 7+1, the last start not beyond 7 is 6, index 1. In the last row
    // current says 0, but 6+0 is not segment 0's range 0+4, so the position decides and gives
    // index 1. Tab wraps from the last segment to the first, whereas Shift-Tab stops at the first.
    const std::vector<Case> cases = {
        {"Tab from the start", true, {0, 0}, std::nullopt, 0},
        {"Tab after the first step", true, {0, 4}, 0, 1},
        {"Tab after the last wraps", true, {12, 8}, 2, 0},
        {"Tab after a hand selection: first starting at or after its end", true, {2, 5}, std::nullopt, 2},
        {"Shift-Tab at the first stays", false, {0, 4}, 0, 0},
        {"Shift-Tab after a step", false, {12, 8}, 2, 1},
        {"Shift-Tab after a hand selection: last starting at or before its start", false, {7, 1}, std::nullopt, 1},
        {"Shift-Tab at a segment the last step did not select selects it", false, {6, 0}, 0, 1},
    };
    for (const auto& c : cases) {
        const auto got = c.next ? nextSegmentIndex(segments, c.selection, c.current)
                                : previousSegmentIndex(segments, c.selection, c.current);
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // With no segments there is no valid index, so both directions must answer nullopt instead of
    // 0.
    EXPECT_EQ(nextSegmentIndex({}, TextRange{0, 0}, std::nullopt), std::nullopt);
    EXPECT_EQ(previousSegmentIndex({}, TextRange{0, 0}, std::nullopt), std::nullopt);
}

TEST(PluginMenuModel, OrdersByUseAndGivesThirtyKeys) {
    std::vector<PluginListing> plugins;
    // Ids run from p100 to p130 and counts fall from 100 to 70, so the id order is also the
    // expected menu order. The listing at i = 5 has no name.
    for (int i = 0; i < 31; ++i) {
        PluginListing listing;
        listing.bundleId = "p" + std::to_string(100 + i);
        listing.name = i == 5 ? "" : "Plugin " + std::to_string(i);
        listing.count = 100 - i;  // p100 most used
        plugins.push_back(listing);
    }
    // The least used plugin now comes first, so p100 can lead the menu only if the entries are
    // sorted by count.
    std::swap(plugins[0], plugins[30]);  // the list's order does not matter
    const auto entries = pluginMenuEntries(plugins);
    ASSERT_EQ(entries.size(), 30u);  // the unnamed one has no item
    EXPECT_EQ(entries[0].bundleId, "p100");
    EXPECT_EQ(entries[0].key, QChar('1'));
    // Keys go by rank among all 31 plugins, before the unnamed one is dropped. From here on an
    // entry's index is one less than its rank: entry 28 is p129 with the thirtieth and last key,
    // and entry 29 is p130, the thirty-first, which gets none.
    EXPECT_EQ(entries[5].bundleId, "p106");  // after the unnamed p105, which kept its key "6"
    EXPECT_EQ(entries[5].key, QChar('7'));
    EXPECT_EQ(entries[28].key, QChar(';'));
    EXPECT_EQ(entries[29].bundleId, "p130");
    EXPECT_EQ(entries[29].key, std::nullopt);

    // The pair is passed with "b.two" first, so a sort that merely kept the input order for equal
    // counts would fail.
    PluginListing a{"b.two", "B", "", 3, nullptr}, b{"a.one", "A", "", 3, nullptr};
    const auto tied = pluginMenuEntries({a, b});
    EXPECT_EQ(tied[0].bundleId, "a.one");  // equal counts by bundle id
}

TEST(PluginMenuModel, MenuTitleKeepsFifteenUnitsAndSurrogatePairs) {
    EXPECT_EQ(menuTitle("123456789012345"), "123456789012345");
    // The limit applies to the title before the dots: sixteen units are cut to fifteen and the
    // result is eighteen long.
    EXPECT_EQ(menuTitle("1234567890123456"), "123456789012345...");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Seventeen units in all. A cut after fifteen would leave half of the surrogate pair, so the
    // whole pair goes and fourteen units remain before the dots.
    const QString cut = QString("12345678901234") + emoji + "x";  // the pair would be units 15 and 16
    EXPECT_EQ(menuTitle(cut), "12345678901234...");
}

TEST(StoredTextRange, AViewRangeCoversTheStoredCharactersCrLfAsOnePosition) {
    // Stored units are a0 b1 CR2 LF3 c4 d5 CR6 e7 CR8 LF9, ten in all, while the view has eight
    // positions. Each CR LF passed shifts later positions by one more; the lone CR shifts nothing.
    const QString stored = QStringLiteral("ab\r\ncd\re\r\n");  // view: a b ¶ c d ¶ e ¶
    struct Case {
        TextRange view;
        TextRange expected;
    };
    // Both ends of a range are mapped. View 1+3 is b, the break and c, which are stored units 1 to
    // 4, hence 1+4. An empty range stays empty and only moves, 4+0 to 5+0, and a start beyond the
    // text lands at its end, 10.
    const Case cases[] = {
        {{0, 2}, {0, 2}},    // before the first CR LF
        {{1, 3}, {1, 4}},    // across it
        {{3, 4}, {4, 4}},    // after it, across a lone CR
        {{2, 1}, {2, 2}},    // the CR LF alone
        {{0, 8}, {0, 10}},   // the whole text
        {{0, 99}, {0, 10}},  // past the end: clamped
        {{4, 0}, {5, 0}},    // empty
        {{20, 3}, {10, 0}},  // beyond the text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(storedTextRange(stored, c.view), c.expected) << c.view.location << "+" << c.view.length;
    }
}

}  // namespace
}  // namespace tessaly::search
