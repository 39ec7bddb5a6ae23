#pragma once

#include "fts/PinYin.h"

#include <array>
#include <cstddef>

namespace tessaly::simple_tokenizer {

enum class TokenCategory { SEPARATOR = 0, LETTER = 1, DIGIT = 2, OTHER = 3 };

namespace detail {

// The byte classes of the C locale, fixed here so that a process locale set later (Qt sets one at
// start) can never change how stored text was indexed.
constexpr std::array<TokenCategory, 256> makeCategoryTable() {
    std::array<TokenCategory, 256> table{};
    for (int b = 0; b < 256; ++b) {
        if (b >= '0' && b <= '9')
            table[b] = TokenCategory::DIGIT;
        else if (b <= 0x20 || b == 0x7F)
            table[b] = TokenCategory::SEPARATOR;
        else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))
            table[b] = TokenCategory::LETTER;
        else
            table[b] = TokenCategory::OTHER;
    }
    return table;
}

inline constexpr std::array<TokenCategory, 256> kCategoryTable = makeCategoryTable();

}  // namespace detail

constexpr TokenCategory get_category(unsigned char byte) { return detail::kCategoryTable[byte]; }

// Cuts text into maximal runs of one class, except that every OTHER character (its length taken
// from its lead byte, cut at the end of the text) is a run of its own. Calls
// handle(start, end, category) for each run, stopping at the first non-zero result.
template <typename Handler>
int for_each_run(const char* text, std::size_t n, Handler&& handle) {
    std::size_t pos = 0;
    while (pos < n) {
        const std::size_t start = pos;
        const TokenCategory category = get_category(static_cast<unsigned char>(text[pos]));
        if (category == TokenCategory::OTHER) {
            pos += static_cast<std::size_t>(PinYin::get_str_len(static_cast<unsigned char>(text[pos])));
            if (pos > n) pos = n;
        } else {
            ++pos;
            while (pos < n && get_category(static_cast<unsigned char>(text[pos])) == category) ++pos;
        }
        if (const int rc = handle(start, pos, category)) return rc;
    }
    return 0;
}

}  // namespace tessaly::simple_tokenizer
