/*
 * Calls SimpleTokenizer::tokenize() directly, without a database, and compares every token it
 * reports through the FTS5 callback. Positions are byte offsets into the original text with the
 * end excluded, and a colocated token repeats the offsets of the character it belongs to. Readings
 * are expected only when a document is tokenized and the first argument leaves them on. The last
 * test checks the byte classes that decide where runs are cut.
 */
#include "fts/SimpleTokenizer.h"
#include "fts/TokenCategory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

using tessaly::simple_tokenizer::get_category;
using tessaly::simple_tokenizer::SimpleTokenizer;
using tessaly::simple_tokenizer::TokenCategory;

struct Token {
    std::string text;
    bool colocated;
    int start;
    int end;
    // Comparing all the fields means that a token with the right text but a wrong offset or
    // colocated flag still fails.
    bool operator==(const Token&) const = default;
};

// GoogleTest finds this function by its name and argument type. A failed comparison then prints a
// colocated token as +"zhong"[3,6).
void PrintTo(const Token& t, std::ostream* os) {
    *os << (t.colocated ? "+" : "") << '"' << t.text << "\"[" << t.start << ',' << t.end << ')';
}

// The FTS5 token callback; context is the vector that tokens() passes in. The token comes with a
// length and need not end in a zero byte, so it is copied by length, which also keeps empty
// tokens. Any result other than SQLITE_OK would stop the tokenizing.
int record(void* context, int flags, const char* token, int length, int start, int end) {
    static_cast<std::vector<Token>*>(context)->push_back(
        {std::string(token, static_cast<std::size_t>(length)), (flags & FTS5_TOKEN_COLOCATED) != 0, start, end});
    return SQLITE_OK;
}

std::vector<Token> tokens(const std::string& text, int flags = FTS5_TOKENIZE_DOCUMENT,
                          std::vector<const char*> arguments = {}) {
    const SimpleTokenizer tokenizer(arguments.data(), static_cast<int>(arguments.size()));
    std::vector<Token> out;
    EXPECT_EQ(tokenizer.tokenize(&out, flags, text.data(), static_cast<int>(text.size()), record), SQLITE_OK);
    return out;
}

TEST(SimpleTokenizer, DocumentsGetReadingsColocatedWithEachCharacter) {
    // "Hi " takes three bytes and each Chinese character three more, so 中 is at 3 to 6, 文 at 6 to
    // 9 and 2024 at 9 to 13.
    const std::vector<Token> plain = {
        {"hi", false, 0, 2}, {"中", false, 3, 6}, {"文", false, 6, 9}, {"2024", false, 9, 13}, {"!", false, 13, 14}};
    const std::vector<Token> withReadings = {
        {"hi", false, 0, 2}, {"中", false, 3, 6}, {"z", true, 3, 6},      {"zhong", true, 3, 6}, {"文", false, 6, 9},
        {"w", true, 6, 9},   {"wen", true, 6, 9}, {"2024", false, 9, 13}, {"!", false, 13, 14},
    };
    EXPECT_EQ(tokens("Hi 中文2024!"), withReadings);
    EXPECT_EQ(tokens("Hi 中文2024!", FTS5_TOKENIZE_DOCUMENT, {"1"}), withReadings);
    EXPECT_EQ(tokens("Hi 中文2024!", FTS5_TOKENIZE_DOCUMENT, {"0"}), plain);
    EXPECT_EQ(tokens("Hi 中文2024!", FTS5_TOKENIZE_DOCUMENT, {"word"}), plain);
    EXPECT_EQ(tokens("Hi 中文2024!", FTS5_TOKENIZE_QUERY), plain);
    EXPECT_EQ(tokens("Hi 中文2024!", FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX), plain);
    // Auxiliary functions such as highlight tokenize with this flag; they get the same tokens as a
    // query, without readings.
    EXPECT_EQ(tokens("Hi 中文2024!", FTS5_TOKENIZE_AUX), plain);
}

TEST(SimpleTokenizer, CutsRunsByByteClass) {
    // Letters and digits form runs, while each other character is a token by itself, so "!!" gives
    // two. A character's length comes from its lead byte: 0xF8 counts as four and takes xyz with
    // it, and "\xE4\xB8" is cut at the end of the text, at offset 3. The empty reading of 呃 is
    // passed on as an empty token.
    const std::vector<std::pair<std::string, std::vector<Token>>> cases = {
        {"", {}},
        {" \t\r\n\x01\x7F ", {}},
        {"ABC def", {{"abc", false, 0, 3}, {"def", false, 4, 7}}},
        {"abc123def", {{"abc", false, 0, 3}, {"123", false, 3, 6}, {"def", false, 6, 9}}},
        {"3.14", {{"3", false, 0, 1}, {".", false, 1, 2}, {"14", false, 2, 4}}},
        {"a-b", {{"a", false, 0, 1}, {"-", false, 1, 2}, {"b", false, 2, 3}}},
        {"!!", {{"!", false, 0, 1}, {"!", false, 1, 2}}},
        {"é", {{"é", false, 0, 2}}},
        {"\x80x", {{"\x80", false, 0, 1}, {"x", false, 1, 2}}},
        {"a\xE4\xB8", {{"a", false, 0, 1}, {"\xE4\xB8", false, 1, 3}}},  // cut short at the end
        {"\xF8xyz!", {{"\xF8xyz", false, 0, 4}, {"!", false, 4, 5}}},    // lead byte takes what follows
        {"呣", {{"呣", false, 0, 3}, {"m", true, 0, 3}, {"mou", true, 0, 3}, {"\x80", true, 0, 3}}},
        {"呃", {{"呃", false, 0, 3}, {"", true, 0, 3}, {"e", true, 0, 3}, {"\xA0", true, 0, 3}, {"\xA0i", true, 0, 3}}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(tokens(text), expected) << text;
}

TEST(SimpleTokenizer, ArgumentsSwitchReadings) {
    // Only the first argument counts, and it is read as a number: "word" comes out as 0, and {"0",
    // "1"} stays off despite the second value.
    const std::vector<std::pair<std::vector<const char*>, bool>> cases = {
        {{}, true},     {{"1"}, true},     {{"2"}, true},       {{"-1"}, true},
        {{"0"}, false}, {{"word"}, false}, {{"0", "1"}, false},
    };
    for (const auto& [arguments, enabled] : cases) {
        const SimpleTokenizer tokenizer(const_cast<const char**>(arguments.data()), static_cast<int>(arguments.size()));
        EXPECT_EQ(tokenizer.pinyinEnabled(), enabled) << (arguments.empty() ? "(none)" : arguments[0]);
    }
}

TEST(TokenCategory, BytesKeepTheirFixedClasses) {
    using enum TokenCategory;
    const std::vector<std::pair<int, TokenCategory>> cases = {
        {0x00, SEPARATOR}, {0x09, SEPARATOR}, {0x0A, SEPARATOR}, {0x20, SEPARATOR}, {0x7F, SEPARATOR}, {'0', DIGIT},
        {'9', DIGIT},      {'A', LETTER},     {'Z', LETTER},     {'a', LETTER},     {'z', LETTER},     {'!', OTHER},
        {'/', OTHER},      {':', OTHER},      {'@', OTHER},      {'[', OTHER},      {'`', OTHER},      {'{', OTHER},
        {'~', OTHER},      {0x80, OTHER},     {0xAA, OTHER},     {0xC3, OTHER},     {0xE9, OTHER},     {0xFF, OTHER},
    };
    // A process locale (Qt sets the user's at start) must not change how text is cut.
    const char* locale = std::setlocale(LC_ALL, "C.UTF-8");
    // setlocale returns null if the system lacks C.UTF-8; the loop then runs in the locale already
    // set, and the message says C.
    for (const auto& [byte, category] : cases)
        EXPECT_EQ(get_category(static_cast<unsigned char>(byte)), category)
            << byte << " in " << (locale ? locale : "C");
    // The locale belongs to the whole process, so it is set back for the tests that run later.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
