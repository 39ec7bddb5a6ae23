#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::simple_tokenizer {

// Code point to toneless pinyin readings (with their initials), read once from the compiled-in
// contrib/pinyin.txt, plus the syllable vocabulary that cuts typed letters into pinyin splits.
// Read-only after construction, so any thread may use it without locking.
class PinYin {
public:
    using List = std::vector<std::string>;

    PinYin();

    // The readings of the first UTF-8 character of `character`, in ascending byte order;
    // the empty list when there are none. Never changes the table.
    const List& get_pinyin(std::string_view character) const;

    // Every form under which a typed lower-case word may be searched, the word included.
    std::set<std::string> split_pinyin(std::string_view word) const;

    std::set<std::string> to_plain(std::string_view readings) const;

    // Characters' lengths are taken from their lead byte only (stray continuation bytes count 1).
    static int get_str_len(unsigned char lead);
    // Code point of the first character, or -1 when it is empty or cut short.
    static int codepoint(std::string_view character);

    std::size_t size() const { return pinyin.size(); }

private:
    std::map<std::int32_t, List> build_pinyin_map() const;
    List _split_pinyin(std::string_view word, int start, int end) const;

    std::map<std::int32_t, List> pinyin;
    const List empty_list;
    const std::map<std::string, char, std::less<>> tone_map;
    const std::set<std::string, std::less<>> partial_syllables;
    const std::set<std::string, std::less<>> syllables;
};

}  // namespace tessaly::simple_tokenizer
