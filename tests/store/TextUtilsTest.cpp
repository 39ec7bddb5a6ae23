/*
 * Checks the text, hash, version and file-type helpers, mostly with tables of inputs and expected
 * results. Many rows sit on a limit: 30 units for a title, 4096 units for a long text, 32 digits
 * for a clip hash. Lengths of text are counted in UTF-16 units rather than bytes, which is why
 * characters outside the basic plane and malformed bytes appear in several tables. Cases that need
 * a file write a temporary one and remove it themselves.
 */
#include "core/ClipText.h"
#include "core/Hash.h"
#include "store/settings/Utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Four bytes in UTF-8 but two units in UTF-16, so a cut counted in units can fall in its middle.
const std::string kHigh = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units

// The process id in the name keeps test processes running side by side apart. The stream is a
// temporary, so it is closed, and the bytes written, before the path is returned. Removing the
// file is up to the caller.
fs::path writeFile(const std::string& name, const std::string& bytes) {
    const fs::path path = fs::temp_directory_path() / ("tessaly-text-" + std::to_string(getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(Md5, Rfc1321Vectors) {
    const std::pair<std::string, std::string> table[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    };
    for (const auto& [input, digest] : table) {
        EXPECT_EQ(md5String(input), digest) << input;
        EXPECT_EQ(md5Data(toBytes(input)), digest) << input;
    }
    // The explicit length of 7 keeps the NUL inside the string. md5String hashes only the "abc"
    // before it, whereas md5Data hashes all seven bytes and so gives another digest.
    EXPECT_EQ(md5String(std::string("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72") << "stops at NUL";
    EXPECT_NE(md5Data(toBytes(std::string("abc\0def", 7))), md5String("abc"));
}

TEST(Md5, FilesAreStreamed) {
    // 1025 bytes leave a single byte over for a reader that works in blocks of 1024, so a dropped
    // or repeated tail would change the digest.
    const std::string bytes(1025, 'x');
    const fs::path path = writeFile("1025", bytes);
    EXPECT_EQ(md5File(path), md5Data(toBytes(bytes)));
    const fs::path empty = writeFile("empty", "");
    // An empty file has a digest, that of no bytes, while a file that cannot be opened gives no
    // value. Callers can tell the two apart.
    EXPECT_EQ(md5File(empty), md5String(""));
    EXPECT_FALSE(md5File("/nonexistent/file"));
    fs::remove(path);
    fs::remove(empty);
}

TEST(ClipHash, OnlyLowerCaseHexOf32) {
    EXPECT_TRUE(isClipHash("0123456789abcdef0123456789abcdef"));
    // The rows cover upper case, 31 and 33 digits, and a path-like string of exactly 32
    // characters, which shows that the length alone does not decide.
    for (const char* bad : {"", "ABC", "0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcde",
                            "0123456789abcdef0123456789abcdef0", "../3456789abcdef0123456789abcdef"}) {
        EXPECT_FALSE(isClipHash(bad)) << bad;
    }
}

TEST(StringToContent, TitleOfText) {
    // Line breaks vanish without leaving a space, a double space becomes one, and tabs stay.
    // Spaces that meet only because a break was removed are not folded, so "a \n b" keeps two. The
    // limit is 30 units: 28 letters and a pair fit exactly and the following b is dropped, while
    // 29 letters and a pair would need 31, so the whole pair goes. A byte order mark is dropped
    // only at the very start of the text.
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
    // A line feed, a tab or a CR LF pair each becomes one space, while a lone CR stays. Two line
    // feeds therefore give two spaces, but two typed spaces at the end give one, and leading
    // spaces disappear.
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
    // The loop overshoots to 4100 bytes, so the text is trimmed to 4095, the longest that is still
    // returned whole.
    words.resize(4095);
    EXPECT_EQ(searchShortContent(words), formatString(words));

    // One more character reaches 4096 and switches to the preview: 40 units of head, six dots and
    // 40 of tail make 86.
    std::string long4096 = words + "z";
    const std::string preview = searchShortContent(long4096);
    EXPECT_EQ(preview.size(), 86u);
    EXPECT_EQ(preview.substr(0, 40), long4096.substr(0, 40));
    EXPECT_EQ(preview.substr(40, 6), "......");
    EXPECT_EQ(preview.back(), 'z');

    // The head window holds only line feeds, which fold away to nothing, so the preview starts
    // with the dots.
    const std::string lineFeeds = std::string(2048, '\n') + std::string(3000, 'b');
    EXPECT_EQ(searchShortContent(lineFeeds), "......" + std::string(40, 'b'));
    EXPECT_EQ(searchShortContent(""), "");
}

TEST(SearchShortContent, CutsNeverSplitSurrogatePairs) {
    // 39 units then a pair: the 40-unit head keeps 39; the tail window starts inside a pair.
    const std::string text = std::string(39, 'a') + kHigh + std::string(5000, 'm') + kHigh + std::string(39, 'z');
    const std::string preview = searchShortContent(text);
    EXPECT_EQ(preview, std::string(39, 'a') + "......" + std::string(39, 'z'));
    // Here the pair and 38 letters fill the 40-unit tail exactly, so the pair survives. The
    // comparison skips the first 40 characters, which are the head.
    const std::string tailPair = std::string(5000, 'm') + kHigh + std::string(38, 'z');
    EXPECT_EQ(searchShortContent(tailPair).substr(40), "......" + kHigh + std::string(38, 'z'));
}

TEST(Urlencode, FormEncoding) {
    // A space becomes a plus and the two UTF-8 bytes of the last character are escaped one by one.
    // A real plus has to be escaped as %2B, or it would read back as a space.
    EXPECT_EQ(urlencode("a b&\xC3\xBC"), "a+b%26%C3%BC");
    EXPECT_EQ(urlencode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(urlencode("/?=+%"), "%2F%3F%3D%2B%25");
    EXPECT_EQ(urlencode(""), "");
}

TEST(AwkF, Fields) {
    // Fields count from 1. Two separators in a row enclose an empty field, which is returned as an
    // empty string, while a number outside the fields gives no value.
    EXPECT_EQ(awkF("a_b_c", "_", 2), "b");
    EXPECT_EQ(awkF("a_b_c", "_", 1), "a");
    EXPECT_EQ(awkF("a_b_c", "_", 3), "c");
    EXPECT_EQ(awkF("a__c", "_", 2), "");
    EXPECT_FALSE(awkF("a_b_c", "_", 0));
    EXPECT_FALSE(awkF("a_b_c", "_", 4));
}

TEST(TypeStrings, TypeFromStringAndFlags) {
    // The scheme is matched case-sensitively, so the upper-case address is plain text.
    EXPECT_EQ(Utils::typeFromString("HTTPS://x"), "text_txt");
    EXPECT_EQ(Utils::typeFromString("https://x"), "text_url_http");
    EXPECT_EQ(Utils::typeFromString("http://x"), "text_url_http");
    // 7 characters of scheme and 4090 more make 4097, and being large wins over being an address.
    // Exactly 4096 is not yet large.
    EXPECT_EQ(Utils::typeFromString("http://" + std::string(4090, 'x')), "text_large");
    EXPECT_EQ(Utils::typeFromString(std::string(4096, 'x')), "text_txt");
    // 4096 two-byte characters are 4096 units: not large, though 8192 bytes.
    std::string twoByte;
    for (int i = 0; i < 4096; ++i) twoByte += "\xC3\xBC";
    EXPECT_EQ(Utils::typeFromString(twoByte), "text_txt");
    // 16,384 malformed bytes are as many replacement characters: large.
    EXPECT_EQ(Utils::typeFromString(std::string(4 * 4096 + 4, '\xFF')), "text_large");
    EXPECT_EQ(Utils::typeFromString(std::string(15'000'000, 'x')), "text_large");
    EXPECT_EQ(Utils::typeFromString(twoByte + "x"), "text_large");

    // The part before the first plus is the base type and is left out. A type without extras gives
    // an empty list, and no type gives no list.
    EXPECT_EQ(Utils::externTypeList(std::string("image_data+zip+enc")), (std::vector<std::string>{"zip", "enc"}));
    EXPECT_EQ(Utils::externTypeList(std::string("text_txt")), std::vector<std::string>{});
    EXPECT_FALSE(Utils::externTypeList(std::nullopt));

    // The leading word has to match as a whole: "text" is known, but "texts" is not, although it
    // starts the same way.
    EXPECT_TRUE(isKnowingType("file_pdf+zip+enc"));
    EXPECT_TRUE(isKnowingType("text"));
    EXPECT_FALSE(isKnowingType("texts_txt"));
    EXPECT_FALSE(isKnowingType("video_mp4"));
}

TEST(Versions, LargeVersion) {
    struct Case {
        const char* one;
        const char* two;
        std::optional<std::string> larger;
    };
    // Parts compare as numbers from the left and a missing part counts as 0, so 1.2 equals 1.2.0
    // yet beats 1.2.-1. A part that is not a number also counts as 0, which makes 1.x equal to
    // 1.0. Equal versions give no value rather than either one.
    const Case table[] = {
        {"1.10", "1.9", "1.10"},       {"2.1", "2.0.5", "2.1"},       {"1.2.3", "1.2.1.5", "1.2.3"},
        {"1.2.0.1", "1.2", "1.2.0.1"}, {"1.2", "1.2.0.1", "1.2.0.1"}, {"1.2", "1.2.0", std::nullopt},
        {"1.2", "1.2.-1", "1.2"},      {"1.x", "1.0", std::nullopt},  {"6.0.0", "6.0.0", std::nullopt},
    };
    for (const Case& c : table) EXPECT_EQ(Utils::largeVersion(c.one, c.two), c.larger) << c.one << " " << c.two;
}

TEST(ImageFormats, SniffFirstByte) {
    const std::pair<std::string, std::optional<std::string>> table[] = {
        {"\xFF\xD8", "jpg"}, {"\x89PNG", "png"},  {"GIF8", "gif"},    {"II*", "tiff"},
        {"MM\0", "tiff"},    {"x", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [bytes, format] : table) {
        // The same bytes go through memory and through a file, and both ways must agree, also for
        // unknown and empty content.
        EXPECT_EQ(Utils::typeFromImageData(toBytes(bytes)), format);
        const fs::path path = writeFile("sniff", bytes);
        EXPECT_EQ(Utils::typeFromFile(path), format);
        fs::remove(path);
    }
    EXPECT_FALSE(Utils::typeFromFile("/nonexistent"));
}

TEST(FileHelpers, UrlAndExistence) {
    // Only the space is escaped and the slashes stay. An empty path gives an empty string, not a
    // bare scheme.
    EXPECT_EQ(fileURL("/tmp/a b.txt"), "file:///tmp/a%20b.txt");
    EXPECT_EQ(fileURL(""), "");
    EXPECT_TRUE(filePathExist("/"));
    EXPECT_FALSE(filePathExist("/nonexistent"));
}

}  // namespace
}  // namespace tessaly
