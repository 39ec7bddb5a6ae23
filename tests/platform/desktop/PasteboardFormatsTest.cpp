/*
 * Tests how the types on offer become the contents of a snapshot, how items to be written are
 * widened into the types other programs see, and how the in-memory pasteboard counts changes and
 * keeps snapshots. The read cases form a table: a case lists typed items, a lookup hands out their
 * bytes by type, and the result is compared as a whole. The write tests compare lists in order, so
 * types that merely swap places fail them too.
 */
#include "platform/desktop/PasteboardReading.h"
#include "platform/memory/MemoryPasteboard.h"
#include "tests/support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tessaly::platform {
namespace {

using testing::decodeImage;
using testing::encodeImage;
using testing::patternImage;

std::vector<std::string> typesOf(const std::vector<PasteboardItem>& items) {
    std::vector<std::string> types;
    for (const auto& item : items) types.push_back(item.type);
    return types;
}

// Returns the first item of the type, or null when there is none. The pointer reaches into the
// vector, so it holds only while the vector lives and stays unchanged.
const PasteboardItem* find(const std::vector<PasteboardItem>& items, const std::string& type) {
    auto it = std::find_if(items.begin(), items.end(), [&](const PasteboardItem& item) { return item.type == type; });
    return it == items.end() ? nullptr : &*it;
}

struct ReadCase {
    const char* name;
    std::vector<PasteboardItem> offered;
    PasteboardContents expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of a dump of
// the bytes in the case.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadOfferedContents : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadOfferedContents, ReadsWhatTheCaptureNeeds) {
    const auto& offered = GetParam().offered;
    std::set<std::string> asked;
    // Plays the owner of the clipboard: it notes the type asked for, then answers with that item's
    // bytes, or with nullopt for a type the case does not offer. The reader gets the type names up
    // front and must come here for data, which is what makes needless fetches visible in the set.
    const auto contents = readOfferedContents(typesOf(offered), [&](const std::string& type) -> std::optional<Bytes> {
        asked.insert(type);
        if (auto* item = find(offered, type)) return item->data;
        return std::nullopt;
    });
    EXPECT_EQ(contents, GetParam().expected);
    // Large types nobody uses (rich text, office formats) are never fetched from their owner.
    EXPECT_EQ(asked.count("text/html"), 0u);
}

// Builds the expected result for an offer that had at least one type. hasItems is true even if
// nothing usable was read, as in EmptyTextIsNoText, where the type is present but the string stays
// unset. Fields not set here keep their defaults.
PasteboardContents expect(std::vector<std::filesystem::path> files, std::optional<PasteboardImage> image,
                          std::optional<std::string> string, std::optional<std::string> hash = std::nullopt) {
    PasteboardContents contents;
    contents.hasItems = true;
    contents.files = std::move(files);
    contents.image = std::move(image);
    contents.string = std::move(string);
    contents.hash = std::move(hash);
    return contents;
}

const Bytes kPng = encodeImage(patternImage(), "PNG");
const Bytes kBmp = encodeImage(patternImage(), "BMP");

// Bad UTF-8 is replaced byte by byte: the encoded surrogate ED A0 80 gives three replacement
// characters (EF BF BD), a lone FF gives one. That expected literal is split before "b" because a
// hex escape would swallow the b as another digit. The NUL case passes the length 6, since a
// string built from the bare literal would end at the NUL. For images the order of the offer
// decides: the undecodable type is passed over and BMP wins over the later PNG. The hash is handed
// on unchecked, even when it is no hash.
INSTANTIATE_TEST_SUITE_P(
    Offers, ReadOfferedContents,
    ::testing::Values(
        ReadCase{"Nothing", {}, PasteboardContents{}},
        ReadCase{"PlainText",
                 {{"text/plain", toBytes("Grüße 你好")}, {"text/html", toBytes("<b>x</b>")}},
                 expect({}, {}, "Grüße 你好")},
        ReadCase{"Utf8VariantFirst",
                 {{"text/plain", toBytes("other")}, {"text/plain;charset=utf-8", toBytes("utf8")}},
                 expect({}, {}, "utf8")},
        ReadCase{"EmptyTextIsNoText", {{"text/plain", {}}}, expect({}, {}, std::nullopt)},
        ReadCase{"InvalidUtf8IsReplaced",
                 {{"text/plain", Bytes{'a', 0xff, 'b'}}},
                 expect({}, {},
                        "a\xEF\xBF\xBD"
                        "b")},
        ReadCase{"SurrogateBytesAreReplaced",
                 {{"text/plain", toBytes("a\xED\xA0\x80z")}},
                 expect({}, {}, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz")},
        ReadCase{
            "LeadingByteOrderMarkIsDropped", {{"text/plain", toBytes("\xEF\xBB\xBFlead")}}, expect({}, {}, "lead")},
        ReadCase{"NulAndOuterPlaneKept",
                 {{"text/plain", Bytes{'a', 0, 0xF0, 0x9F, 0x98, 0x80}}},
                 expect({}, {}, std::string("a\0\xF0\x9F\x98\x80", 6))},
        ReadCase{
            "FileUrlsOnlyLocal",
            {{"text/uri-list", toBytes("# comment\r\nhttps://example.org/x\r\nfile:///tmp/a%20b\r\nfile:///tmp/c\r\n")},
             {"text/plain", toBytes("/tmp/a b")}},
            expect({"/tmp/a b", "/tmp/c"}, {}, "/tmp/a b")},
        ReadCase{"GnomeCopiedFiles",
                 {{"x-special/gnome-copied-files", toBytes("copy\nfile:///srv/f.txt")}},
                 expect({"/srv/f.txt"}, {}, std::nullopt)},
        ReadCase{"FirstDecodableImage",
                 {{"image/x-made-up", toBytes("??")}, {"image/bmp", kBmp}, {"image/png", kPng}},
                 expect({}, PasteboardImage{"image/bmp", kBmp}, std::nullopt)},
        ReadCase{"HashKeptAsOffered",
                 {{"image/png", kPng}, {"com.tessaly.hash", toBytes("NOT-A-HASH")}},
                 expect({}, PasteboardImage{"image/png", kPng}, std::nullopt, "NOT-A-HASH")}),
    [](const auto& info) { return std::string(info.param.name); });

// One text item becomes two types with the same bytes, and the hash follows as an item of its own
// at the end. Without a hash that last item is left out rather than written empty.
TEST(RepresentationForWriting, TextGoesOutAsPlainTextAndUtf8WithTheHash) {
    const auto written =
        representationForWriting({{"text/plain", toBytes("hello")}}, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(written,
              (std::vector<PasteboardItem>{{"text/plain", toBytes("hello")},
                                           {"text/plain;charset=utf-8", toBytes("hello")},
                                           {"com.tessaly.hash", toBytes("0123456789abcdef0123456789abcdef")}}));
    EXPECT_EQ(typesOf(representationForWriting({{"text/plain", toBytes("plug-in result")}}, std::nullopt)),
              (std::vector<std::string>{"text/plain", "text/plain;charset=utf-8"}));
}

TEST(RepresentationForWriting, ImageKeepsItsTypeAndGainsAPngRendition) {
    const Bytes tiff = encodeImage(patternImage(), "TIFF");
    ASSERT_FALSE(tiff.empty()) << "the TIFF image plug-in is missing";
    // The original comes first and the PNG after it, so a reader that takes the first image it can
    // decode gets the TIFF bytes unchanged.
    const auto written = representationForWriting({{"image/tiff", tiff}}, "0123456789abcdef0123456789abcdef");
    // This has to be an ASSERT: the lines below index into the list and would read past its end if
    // a rendition were missing.
    ASSERT_EQ(typesOf(written), (std::vector<std::string>{"image/tiff", "image/png", "com.tessaly.hash"}));
    EXPECT_EQ(written[0].data, tiff);
    // The PNG is judged by its pixels, because its encoded bytes depend on the encoder.
    EXPECT_EQ(decodeImage(written[1].data), patternImage());

    // A PNG clip needs no second PNG.
    EXPECT_EQ(typesOf(representationForWriting({{"image/png", kPng}}, std::nullopt)),
              (std::vector<std::string>{"image/png"}));
}

// The two formats differ in their line ends. The URI list ends every line in CRLF, the last one
// included, even though the input has bare LF and no final break. The GNOME form starts with the
// word copy, separates with LF and has nothing after the last URL. In both the URLs stay
// percent-encoded, so %20 is not turned into a space.
TEST(RepresentationForWriting, FilesGoOutAsUriListAndGnomeCopiedFiles) {
    const auto written =
        representationForWriting({{"text/uri-list", toBytes("file:///tmp/a%20b\nfile:///tmp/c")}}, std::nullopt);
    EXPECT_EQ(written, (std::vector<PasteboardItem>{
                           {"text/uri-list", toBytes("file:///tmp/a%20b\r\nfile:///tmp/c\r\n")},
                           {"x-special/gnome-copied-files", toBytes("copy\nfile:///tmp/a%20b\nfile:///tmp/c")}}));
}

// The UTF-8 variant derived from text/plain counts as the first of its type. The item given
// explicitly with "second" therefore loses to it, just as the second application/x-thing loses to
// the one before it.
TEST(RepresentationForWriting, EachTypeOnceFirstWins) {
    const auto written = representationForWriting({{"text/plain", toBytes("first")},
                                                   {"text/plain;charset=utf-8", toBytes("second")},
                                                   {"application/x-thing", toBytes("a")},
                                                   {"application/x-thing", toBytes("b")}},
                                                  std::nullopt);
    EXPECT_EQ(written, (std::vector<PasteboardItem>{{"text/plain", toBytes("first")},
                                                    {"text/plain;charset=utf-8", toBytes("first")},
                                                    {"application/x-thing", toBytes("a")}}));
}

TEST(MemoryPasteboard, StartsEmptyAtCountZeroAndEveryChangeMovesTheCount) {
    MemoryPasteboard pasteboard;
    EXPECT_EQ(pasteboard.changeCount(), 0);
    EXPECT_FALSE(pasteboard.contents()->hasItems);

    pasteboard.offer({{"text/plain", toBytes("copied elsewhere")}});
    pasteboard.write({{"text/plain", toBytes("ours")}}, "0123456789abcdef0123456789abcdef");
    pasteboard.clear();
    // The offer, the write and the clear add one each, so the count goes from 0 to 3. Clearing
    // counts as a change and does not reset it.
    EXPECT_EQ(pasteboard.changeCount(), 3);
    EXPECT_EQ(pasteboard.contents()->changeCount, 3);
    EXPECT_FALSE(pasteboard.contents()->hasItems);
    EXPECT_TRUE(pasteboard.offeredItems().empty());
}

TEST(MemoryPasteboard, WhatWeWriteReadsBackAsTheCaptureSeesIt) {
    MemoryPasteboard pasteboard;
    const Bytes tiff = encodeImage(patternImage(), "TIFF");
    pasteboard.write({{"image/tiff", tiff}}, "0123456789abcdef0123456789abcdef");
    // This snapshot is held across the second write on purpose: the checks at the end show that it
    // still has the TIFF and count 1 after the pasteboard has moved on to files.
    const auto image = pasteboard.contents();
    EXPECT_EQ(image->image, (PasteboardImage{"image/tiff", tiff}));
    EXPECT_EQ(image->hash, "0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(image->string);

    pasteboard.write({{"text/uri-list", toBytes("file:///tmp/x.txt")}}, "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(pasteboard.contents()->files, std::vector<std::filesystem::path>{"/tmp/x.txt"});
    // A snapshot taken earlier stays as it was.
    EXPECT_EQ(image->image, (PasteboardImage{"image/tiff", tiff}));
    EXPECT_EQ(image->changeCount, 1);
}

}  // namespace
}  // namespace tessaly::platform
