/*
 * Maps Chinese characters to toneless pinyin and cuts typed Latin letters into possible syllable
 * sequences. The constructor parses the embedded text once, with to_plain stripping the tones from
 * each line's readings, and get_pinyin then answers from that table. split_pinyin does not use the
 * table: it recurses over the typed word with the two syllable sets. Both sides work on UTF-8
 * bytes, and codepoint gives the integer under which a character is stored and found.
 */
#include "fts/PinYin.h"

#include "resources/ResourceSet.h"

#include <charconv>
#include <stdexcept>

TESSALY_RESOURCE_SET(pinyin_text)

namespace tessaly::simple_tokenizer {

namespace {

// Each key must be a single UTF-8 character, because to_plain looks up one character at a time.
// The ü forms fold to u, so "lǜ" is stored as "lu". The transparent comparator allows lookups with
// a string_view without building a string.
std::map<std::string, char, std::less<>> makeToneMap() {
    return {
        {"ā", 'a'}, {"á", 'a'}, {"ǎ", 'a'}, {"à", 'a'}, {"ē", 'e'}, {"é", 'e'}, {"ě", 'e'}, {"è", 'e'},
        {"ế", 'e'}, {"ề", 'e'}, {"ê", 'e'}, {"ō", 'o'}, {"ó", 'o'}, {"ǒ", 'o'}, {"ò", 'o'}, {"ī", 'i'},
        {"í", 'i'}, {"ǐ", 'i'}, {"ì", 'i'}, {"ū", 'u'}, {"ú", 'u'}, {"ǔ", 'u'}, {"ù", 'u'}, {"ǘ", 'u'},
        {"ǚ", 'u'}, {"ǜ", 'u'}, {"ü", 'u'}, {"ń", 'n'}, {"ň", 'n'}, {"ǹ", 'n'}, {"ḿ", 'm'},
    };
}

// Beginnings of syllables, accepted only as the last piece of a split.
std::set<std::string, std::less<>> makePartialSyllables() {
    // Single letters are not listed, since _split_pinyin accepts any one letter as the last piece
    // without a lookup.
    return {"be",   "bia", "ch",  "cho", "chon", "chua", "co",   "con", "cua", "din", "do",  "don",
            "dua",  "fe",  "go",  "gon", "ho",   "hon",  "len",  "lon", "lua", "mia", "nia", "no",
            "non",  "nua", "pe",  "pia", "qio",  "qion", "qua",  "ra",  "ro",  "ron", "rua", "sh",
            "sho",  "so",  "son", "sua", "ten",  "tia",  "tin",  "to",  "ton", "tua", "we",  "xio",
            "xion", "xua", "yon", "yua", "zh",   "zho",  "zhon", "zo",  "zon", "zua"};
}

// Complete syllables, which may stand anywhere in a split. The v spellings such as "lv" and "nv"
// are accepted as typed input, although the table's readings carry u for ü.
std::set<std::string, std::less<>> makeSyllables() {
    return {
        "a",     "ai",    "an",    "ang",   "ao",     "ba",     "bai",   "ban",    "bang",  "bao",   "bei",   "ben",
        "beng",  "bi",    "bian",  "biao",  "bie",    "bin",    "bing",  "bo",     "bu",    "ca",    "cai",   "can",
        "cang",  "cao",   "ce",    "cen",   "ceng",   "cha",    "chai",  "chan",   "chang", "chao",  "che",   "chen",
        "cheng", "chi",   "chong", "chou",  "chu",    "chuai",  "chuan", "chuang", "chui",  "chun",  "chuo",  "ci",
        "cong",  "cou",   "cu",    "cuan",  "cui",    "cun",    "cuo",   "da",     "dai",   "dan",   "dang",  "dao",
        "de",    "dei",   "den",   "deng",  "di",     "dia",    "dian",  "diao",   "die",   "ding",  "diu",   "dong",
        "dou",   "du",    "duan",  "dui",   "dun",    "duo",    "e",     "ei",     "en",    "eng",   "er",    "fa",
        "fan",   "fang",  "fei",   "fen",   "feng",   "fo",     "fou",   "fu",     "ga",    "gai",   "gan",   "gang",
        "gao",   "ge",    "gei",   "gen",   "geng",   "gong",   "gou",   "gu",     "gua",   "guai",  "guan",  "guang",
        "gui",   "gun",   "guo",   "ha",    "hai",    "han",    "hang",  "hao",    "he",    "hei",   "hen",   "heng",
        "hong",  "hou",   "hu",    "hua",   "huai",   "huan",   "huang", "hui",    "hun",   "huo",   "ji",    "jia",
        "jian",  "jiang", "jiao",  "jie",   "jin",    "jing",   "jiong", "jiu",    "ju",    "juan",  "jue",   "jun",
        "jv",    "ka",    "kai",   "kan",   "kang",   "kao",    "ke",    "kei",    "ken",   "keng",  "kong",  "kou",
        "ku",    "kua",   "kuai",  "kuan",  "kuang",  "kui",    "kun",   "kuo",    "la",    "lai",   "lan",   "lang",
        "lao",   "le",    "lei",   "leng",  "li",     "lia",    "lian",  "liang",  "liao",  "lie",   "lin",   "ling",
        "liu",   "lo",    "long",  "lou",   "lu",     "luan",   "lue",   "lun",    "luo",   "lv",    "ma",    "mai",
        "man",   "mang",  "mao",   "me",    "mei",    "men",    "meng",  "mi",     "mian",  "miao",  "mie",   "min",
        "ming",  "miu",   "mo",    "mou",   "mu",     "na",     "nai",   "nan",    "nang",  "nao",   "ne",    "nei",
        "nen",   "neng",  "ni",    "nian",  "niang",  "niao",   "nie",   "nin",    "ning",  "niu",   "nong",  "nou",
        "nu",    "nuan",  "nue",   "nun",   "nuo",    "nv",     "o",     "ou",     "pa",    "pai",   "pan",   "pang",
        "pao",   "pei",   "pen",   "peng",  "pi",     "pian",   "piao",  "pie",    "pin",   "ping",  "po",    "pou",
        "pu",    "qi",    "qia",   "qian",  "qiang",  "qiao",   "qie",   "qin",    "qing",  "qiong", "qiu",   "qu",
        "quan",  "que",   "qun",   "qv",    "ran",    "rang",   "rao",   "re",     "ren",   "reng",  "ri",    "rong",
        "rou",   "ru",    "ruan",  "rui",   "run",    "ruo",    "sa",    "sai",    "san",   "sang",  "sao",   "se",
        "sen",   "seng",  "sha",   "shai",  "shan",   "shang",  "shao",  "she",    "shei",  "shen",  "sheng", "shi",
        "shou",  "shu",   "shua",  "shuai", "shuan",  "shuang", "shui",  "shun",   "shuo",  "si",    "song",  "sou",
        "su",    "suan",  "sui",   "sun",   "suo",    "ta",     "tai",   "tan",    "tang",  "tao",   "te",    "tei",
        "teng",  "ti",    "tian",  "tiao",  "tie",    "ting",   "tong",  "tou",    "tu",    "tuan",  "tui",   "tun",
        "tuo",   "wa",    "wai",   "wan",   "wang",   "wei",    "wen",   "weng",   "wo",    "wu",    "xi",    "xia",
        "xian",  "xiang", "xiao",  "xie",   "xin",    "xing",   "xiong", "xiu",    "xu",    "xuan",  "xue",   "xun",
        "xv",    "ya",    "yan",   "yang",  "yao",    "ye",     "yi",    "yin",    "ying",  "yo",    "yong",  "you",
        "yu",    "yuan",  "yue",   "yun",   "za",     "zai",    "zan",   "zang",   "zao",   "ze",    "zei",   "zen",
        "zeng",  "zha",   "zhai",  "zhan",  "zhang",  "zhao",   "zhe",   "zhen",   "zheng", "zhi",   "zhong", "zhou",
        "zhu",   "zhua",  "zhuai", "zhuan", "zhuang", "zhui",   "zhun",  "zhuo",   "zi",    "zong",  "zou",   "zu",
        "zuan",  "zui",   "zun",   "zuo",
    };
}

// Stores a reading together with its first letter, so "zhong" adds "z" and "zhong". The initial is
// taken before the move empties the string, and the clear gives the caller's buffer a defined
// state for the next reading.
void addReading(std::set<std::string>& out, std::string& reading) {
    out.insert(reading.substr(0, 1));
    out.insert(std::move(reading));
    reading.clear();
}

}  // namespace

// The table is built in the body, not in the initializer list: pinyin is declared before tone_map
// and would be initialized first, while build_pinyin_map needs tone_map through to_plain.
PinYin::PinYin() : tone_map(makeToneMap()), partial_syllables(makePartialSyllables()), syllables(makeSyllables()) {
    pinyin = build_pinyin_map();
}

// Reads the data line by line and skips what does not have the expected form instead of failing.
// When a code point occurs twice, the later line replaces the earlier one.
std::map<std::int32_t, PinYin::List> PinYin::build_pinyin_map() const {
    const auto file = resources::resourceSet_pinyin_text().open("contrib/pinyin.txt");
    const std::string text(file.begin, file.end);

    std::map<std::int32_t, List> map;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        // The last line may lack a newline; lineStart then moves past the end and stops the loop.
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string_view line(text.data() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (line.empty() || line.front() == '#') continue;

        // "U+4E2D: zhōng,zhòng  # 中": the code field, then the readings field.
        const std::size_t codeEnd = line.find(' ');
        // Four characters is the shortest code field: "U+", one hex digit and the colon.
        if (codeEnd == std::string_view::npos || codeEnd < 4 || !line.starts_with("U+")) continue;
        // When no second space follows, the length computed from npos is huge and substr clamps it
        // to the end of the line, so a line without a trailing remark still parses.
        const std::size_t readingsEnd = line.find(' ', codeEnd + 1);
        const std::string_view readings = line.substr(codeEnd + 1, readingsEnd - codeEnd - 1);
        if (readings.empty()) continue;

        std::uint32_t code = 0;
        // Leaves out "U+" and the colon. For "U+4E2D: " codeEnd is 7, so the digits are the bytes
        // 2 to 5, "4E2D".
        const char* first = line.data() + 2;
        const char* last = line.data() + codeEnd - 1;
        auto [parsedEnd, ec] = std::from_chars(first, last, code, 16);
        // The whole field has to be hex digits and fit 32 bits; a partial parse is rejected as
        // well.
        if (ec != std::errc() || parsedEnd != last) continue;

        // The set removes duplicates and sorts, which gives the lists their ascending order.
        const auto plain = to_plain(readings);
        map[static_cast<std::int32_t>(code)] = List(plain.begin(), plain.end());
    }
    return map;
}

// Collects letters into one reading until a comma ends it. "zhōng,zhòng" becomes "zhong" twice,
// and the set keeps {"z", "zhong"}.
std::set<std::string> PinYin::to_plain(std::string_view input) const {
    std::set<std::string> result;
    std::string reading;
    std::size_t step = 0;
    for (std::size_t i = 0; i < input.size(); i += step) {
        const unsigned char byte = static_cast<unsigned char>(input[i]);
        if (byte == ',') {
            addReading(result, reading);
            // The step over a comma keeps the width of the character before it; stored indexes
            // depend on the readings this yields. A comma with no character before it still moves.
            if (step == 0) step = 1;
            continue;
        }
        step = static_cast<std::size_t>(get_str_len(byte));
        if (step == 1) {
            reading += static_cast<char>(byte);
            continue;
        }
        // substr clamps at the end of the input, so a character cut short there is a failed
        // lookup, not a read past the end.
        const auto found = tone_map.find(input.substr(i, step));
        reading += found != tone_map.end() ? found->second : static_cast<char>(byte);
    }
    // No comma follows the last reading, so it is added here.
    addReading(result, reading);
    return result;
}

// Testing from the highest lead byte down lets each step check a lower bound alone: 0xE4, which
// starts "中", fails the first test and gives 3.
int PinYin::get_str_len(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Subtracts the marker bits of each byte and joins the remaining groups of six. "中" is E4 B8 AD: 4
// * 4096 + 56 * 64 + 45 = 20013, which is 0x4E2D, the key build_pinyin_map stored.
int PinYin::codepoint(std::string_view s) {
    if (s.empty()) return -1;
    const auto b = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(s[i])); };
    const int length = get_str_len(static_cast<unsigned char>(s[0]));
    // Keeps the reads of b(1) to b(3) below inside the view.
    if (s.size() < static_cast<std::size_t>(length)) return -1;
    switch (length) {
    case 1: return b(0);
    case 2: return (b(0) - 0xC0) * 64 + (b(1) - 0x80);
    case 3: return (b(0) - 0xE0) * 4096 + (b(1) - 0x80) * 64 + (b(2) - 0x80);
    case 4: return (b(0) - 0xF0) * 262144 + (b(1) - 0x80) * 4096 + (b(2) - 0x80) * 64 + (b(3) - 0x80);
    default: throw std::runtime_error("should never happen");
    }
}

// Returns a reference into this object, valid as long as the object lives. empty_list is a member
// so that a miss can return a reference too.
const PinYin::List& PinYin::get_pinyin(std::string_view character) const {
    const auto found = pinyin.find(codepoint(character));
    return found != pinyin.end() ? found->second : empty_list;
}

// Joins the pieces of each split with '+'. "xian" yields "xian", "xi+an", "xi+a+n", "xia+n" and
// the single letters "x+i+a+n".
std::set<std::string> PinYin::split_pinyin(std::string_view word) const {
    const int n = static_cast<int>(word.size());
    // Lengths are in bytes. Longer words skip the recursion, as the number of splits can grow
    // quickly with length.
    if (n > 20 || n <= 1) return {std::string(word)};

    std::string letters;
    for (char c : word) {
        letters += '+';
        letters += c;
    }
    letters.erase(0, 1);

    // Two letters can be kept whole or cut once, so these two forms already cover what the
    // recursion could find.
    if (n == 2) return {std::string(word), letters};

    const List splits = _split_pinyin(word, 0, n);
    std::set<std::string> result(splits.begin(), splits.end());
    // Added whether or not a split was found: "xyz" has none and still gives "xyz" and "x+y+z".
    result.insert(std::move(letters));
    result.emplace(word);
    return result;
}

// Returns the splits of the half-open range [start, end), or an empty list when it cannot be cut
// into known pieces.
PinYin::List PinYin::_split_pinyin(std::string_view s, int start, int end) const {
    if (start >= end) return empty_list;
    // A lone last letter counts as the initial of an unfinished syllable, so "nih" gives "ni+h".
    if (end == start + 1) return {std::string(1, s[static_cast<std::size_t>(start)])};

    List result;
    const std::string_view whole = s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    if (partial_syllables.contains(whole) || syllables.contains(whole)) result.emplace_back(whole);
    for (int i = start + 1; i < end; ++i) {
        const std::string_view prefix = s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        // Pieces before the last must be complete syllables. "zhon" is therefore accepted whole
        // but never as a prefix.
        if (!syllables.contains(prefix)) continue;
        // If the remainder has no split, this loop runs zero times and the prefix is dropped with
        // it.
        for (const std::string& rest : _split_pinyin(s, i, end)) {
            std::string split(prefix);
            split += '+';
            split += rest;
            result.push_back(std::move(split));
        }
    }
    return result;
}

}  // namespace tessaly::simple_tokenizer
