/*
 * Turns stored text into index tokens and typed text into FTS5 match expressions. Both directions
 * cut their input with for_each_run and lower-case letter runs alike, so a query breaks at the
 * same places as the text it has to find. tokenize reports runs straight to the FTS5 callback and
 * may add readings, while tokenize_query passes them to append_result, which grows a single
 * expression string.
 */
#include "fts/SimpleTokenizer.h"

#include "fts/ExtensionApi.h"

#include <cstdlib>

namespace tessaly::simple_tokenizer {

namespace {

// Touches ASCII capitals only and ignores the process locale, so indexed and typed words fold
// identically.
char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// An argument that does not start with a number reads as 0, so "on" turns readings off just as "0"
// does.
SimpleTokenizer::SimpleTokenizer(const char** arguments, int count)
    : pinyin_enabled(count <= 0 || std::atoi(arguments[0]) != 0) {}

const PinYin& SimpleTokenizer::get_pinyin() {
    // Never destroyed: an index worker may still be tokenizing while the process's statics are
    // torn down at exit.
    static const PinYin* const table = new PinYin();
    return *table;
}

int SimpleTokenizer::tokenize(void* context, int flags, const char* text, int length, TokenCallback callback) const {
    // Queries arrive without the document flag, so there a character stands for itself alone.
    const bool withReadings = pinyin_enabled && (flags & FTS5_TOKENIZE_DOCUMENT);
    std::string token;
    return for_each_run(text, length > 0 ? static_cast<std::size_t>(length) : 0,
                        [&](std::size_t start, std::size_t end, TokenCategory category) -> int {
                            if (category == TokenCategory::SEPARATOR) return SQLITE_OK;
                            token.assign(text + start, end - start);
                            if (category == TokenCategory::LETTER)
                                for (char& c : token) c = toLower(c);
                            // Offsets count bytes of the original text; lower-casing keeps the
                            // length, so they stay right for folded tokens.
                            const int startOffset = static_cast<int>(start);
                            const int endOffset = static_cast<int>(end);
                            int rc = callback(context, 0, token.data(), static_cast<int>(token.size()), startOffset,
                                              endOffset);
                            if (rc != SQLITE_OK || category != TokenCategory::OTHER || !withReadings) return rc;
                            for (const std::string& reading : get_pinyin().get_pinyin(token)) {
                                // Colocated tokens share the position of the token before them, so
                                // the character itself must be reported first and readings do not
                                // shift phrase positions.
                                rc = callback(context, FTS5_TOKEN_COLOCATED, reading.data(),
                                              static_cast<int>(reading.size()), startOffset, endOffset);
                                if (rc != SQLITE_OK) return rc;
                            }
                            return SQLITE_OK;
                        });
}

std::string SimpleTokenizer::tokenize_query(const char* text, int length, int pinyin) {
    std::string result;
    for_each_run(text, length > 0 ? static_cast<std::size_t>(length) : 0,
                 [&](std::size_t start, std::size_t end, TokenCategory category) {
                     append_result(result, std::string_view(text + start, end - start), category, start, pinyin);
                     return 0;
                 });
    return result;
}

void SimpleTokenizer::append_result(std::string& result, std::string_view token, TokenCategory category,
                                    std::size_t /*offset*/, int pinyin) {
    if (category == TokenCategory::SEPARATOR) return;
    std::string word(token);
    if (category == TokenCategory::LETTER)
        for (char& c : word) c = toLower(c);

    // A single letter is not split; it becomes a plain prefix term below.
    if (pinyin != 0 && category == TokenCategory::LETTER && word.size() > 1) {
        result += result.empty() ? "( " : " AND ( ";
        bool first = true;
        // Alternatives x and y would give ( x* OR y* ).
        for (const std::string& alternative : get_pinyin().split_pinyin(word)) {
            if (!first) result += " OR ";
            first = false;
            result += alternative;
            result += '*';
        }
        result += " )";
        return;
    }

    if (!result.empty()) result += " AND ";
    // Letters go in unquoted; since FTS5 operators are upper case, a typed OR becomes the harmless
    // term or*.
    if (category == TokenCategory::LETTER) {
        result += word;
    } else {
        // Every quote inside a phrase is doubled, so that no input (a malformed lead byte may carry
        // a quote into its character) can end the phrase early and change the expression.
        result += '"';
        for (char c : word) {
            if (c == '"') result += '"';
            result += c;
        }
        result += '"';
    }
    // Letters and digits match as prefixes, other characters whole: "Ab 12" without pinyin gives
    // ab* AND "12"*.
    if (category != TokenCategory::OTHER) result += '*';
}

}  // namespace tessaly::simple_tokenizer
