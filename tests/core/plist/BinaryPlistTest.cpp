/*
 * Checks the binary property list encoder and decoder against each other and against bytes laid
 * out by hand. Round trips cover what the encoder can write; the builders appendBigEndian,
 * arraysPlist, singleObjectPlist and objectsPlist shape what it would not, such as cycles, bad
 * references and unsupported kinds. Both directions report refusal as an empty optional. Most
 * refusals are paired with a nearby input that must still pass, so a limit that is too strict
 * shows up as well.
 */
#include "core/plist/BinaryPlist.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tessaly {
namespace {

// Writes the highest byte first: 258 at width 4 starts with shift 24 and gives 00 00 01 02. Bits
// above the width are dropped, so the value must fit.
void appendBigEndian(Bytes& out, std::uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A binary property list of arrays only, written by hand: object i is an array
// of the objects children[i]; object 0 is the top. Enough to shape nesting,
// sharing and cycles that no encoder would write.
Bytes arraysPlist(const std::vector<std::vector<std::uint32_t>>& children) {
    Bytes out = toBytes("bplist00");
    std::vector<std::uint64_t> offsets;
    for (const auto& refs : children) {
        offsets.push_back(out.size());
        // The low half of the marker byte holds counts up to 14. The value 15 there means that an
        // integer object with the real count follows, and 0x12 marks one of four bytes: 15
        // references begin AF 12 00 00 00 0F.
        if (refs.size() < 15) {
            out.push_back(static_cast<std::uint8_t>(0xA0 | refs.size()));
        } else {
            out.push_back(0xAF);
            out.push_back(0x12);
            appendBigEndian(out, refs.size(), 4);
        }
        for (std::uint32_t ref : refs) appendBigEndian(out, ref, 4);
    }
    const std::uint64_t tableOffset = out.size();
    for (std::uint64_t offset : offsets) appendBigEndian(out, offset, 4);
    // Starts the 32-byte trailer: six zero bytes, then the widths of an offset and of a reference,
    // both 4 to match what was written above. The object count, the top object's index and the
    // table's offset follow.
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 4, 4});
    appendBigEndian(out, children.size(), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

// A chain of `levels` arrays, each holding the next `width` times; the last is empty.
Bytes nestedArrays(std::uint32_t levels, std::uint32_t width = 1) {
    std::vector<std::vector<std::uint32_t>> children(levels);
    // With three levels and width 1 this gives {1}, {2}, {}. Larger widths repeat the same
    // reference, so the file stays small while its expanded form multiplies.
    for (std::uint32_t i = 0; i + 1 < levels; ++i) children[i].assign(width, i + 1);
    return arraysPlist(children);
}

// Counts the innermost empty array as a level: nestedValue(1) is just that array, and each further
// level wraps it once.
PlistValue nestedValue(int levels) {
    PlistValue value = PlistValue::Array{};
    for (int i = 1; i < levels; ++i) value = PlistValue::Array{value};
    return value;
}

TEST(BinaryPlist, RoundTripsEveryKind) {
    const std::vector<PlistValue> values = {
        true,
        false,
        0,
        1000,
        -5,
        std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::min(),
        3.25,
        -0.5e-300,
        "",
        "plain",
        "h\u00e9llo \u2603 \U0001F600 \u526A\u8D34\u677F",
        Bytes{},
        Bytes{0x00, 0xff, 0x10},
        PlistUid{7},
        PlistValue::Array{},
        PlistValue::Dictionary{},
        PlistValue::Dictionary{
            {"keyData", Bytes(112, 0xab)},
            {"cipherData", Bytes(128, 0x01)},
            {"nested", PlistValue::Array{1, "two", PlistValue::Dictionary{{"\u00e9", 3.0}}}},
        },
    };
    for (const PlistValue& value : values) {
        std::optional<Bytes> bytes = encodeBinaryPlist(value);
        ASSERT_TRUE(bytes);
        // Pins the header separately, as a round trip alone would also pass if both sides agreed
        // on a wrong one.
        EXPECT_EQ(toString(Bytes(bytes->begin(), bytes->begin() + 8)), "bplist00");
        EXPECT_EQ(decodeBinaryPlist(*bytes), value) << "kind " << static_cast<int>(value.kind());
    }
}

// Text that is not valid UTF-8 or holds a NUL is refused as a value and as a key, and also when
// buried inside a collection; the encoder must not store it altered.
TEST(BinaryPlist, RefusesValuesItCannotWriteFaithfully) {
    const std::vector<PlistValue> values = {
        std::string("a\0b", 3),
        "\xff\xfe",
        "\xed\xa0\x80",  // a UTF-16 surrogate in UTF-8 form
        "\xc0\xaf",      // overlong
        PlistValue::Dictionary{{std::string("k\0", 2), 1}},
        PlistValue::Array{PlistValue::Dictionary{{"\x80", 1}}},
        nestedValue(kMaxPlistDepth + 1),
    };
    for (const PlistValue& value : values) EXPECT_FALSE(encodeBinaryPlist(value));
    // The deepest value allowed, one level less than the last refused one, which fixes the limit
    // from both sides.
    EXPECT_TRUE(encodeBinaryPlist(nestedValue(kMaxPlistDepth)));
}

TEST(BinaryPlist, RefusesMalformedInput) {
    const Bytes valid = *encodeBinaryPlist(PlistValue::Dictionary{{"a", PlistValue::Array{1, "x"}}});
    Bytes xml = toBytes(R"(<?xml version="1.0"?><plist version="1.0"><integer>1</integer></plist>)");
    Bytes topOutOfRange = valid;
    // The last eight bytes are the table offset and the eight before them the top object's index,
    // so this is that index's lowest byte. It now names object 127 of 5.
    topOutOfRange[valid.size() - 9] = 0x7f;
    Bytes refOutOfRange = arraysPlist({{1, 1}, {}});
    // The array starts at byte 8 with its marker; its references take bytes 9 to 12 and 13 to 16,
    // so this is the second one's lowest byte.
    refOutOfRange[16] = 0x09;  // the top array's second reference now names object 9 of 2
    Bytes otherMagic = valid;
    otherMagic[6] = '1';

    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"magic only", toBytes("bplist00")},
        {"truncated", Bytes(valid.begin(), valid.end() - 1)},
        {"trailer cut off", Bytes(valid.begin(), valid.end() - 32)},
        {"other version", otherMagic},
        {"not a property list", toBytes("just some text that is long enough to hold a trailer")},
        {"xml", xml},
        {"top object out of range", topOutOfRange},
        {"reference out of range", refOutOfRange},
        {"array holding itself", arraysPlist({{1}, {1}})},
        {"cycle through two arrays", arraysPlist({{1}, {2}, {1}})},
        {"nested too deep", nestedArrays(kMaxPlistDepth + 1)},
        {"sharing that expands past the limit", nestedArrays(40, 2)},
    };
    // The last case is only 40 small objects, but each level doubles the next, giving 2^40 - 1
    // values. The decoder has to count expanded values, not stored objects.
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(decodeBinaryPlist(bytes)) << name;

    EXPECT_TRUE(decodeBinaryPlist(nestedArrays(kMaxPlistDepth)));
    EXPECT_TRUE(decodeBinaryPlist(nestedArrays(12, 2)));  // 4095 values once expanded
    // The untouched bytes decode, so the refusals of the edited copies come from the edits.
    EXPECT_TRUE(decodeBinaryPlist(valid));
}

// Hand-written one-object lists: a top object and nothing else.
Bytes singleObjectPlist(const Bytes& object) {
    Bytes out = toBytes("bplist00");
    for (std::uint8_t byte : object) out.push_back(byte);
    out.push_back(8);  // offset table: the object at 8
    // The trailer without its final byte: both widths are 1, there is one object, and the top is
    // object 0.
    out.insert(out.end(),
               {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The lowest byte of the table's offset, right behind the object: a three-byte object puts the
    // table at 11. One byte is all there is, so an object may have at most 247 bytes.
    out.push_back(static_cast<std::uint8_t>(8 + object.size()));
    return out;
}

TEST(BinaryPlist, RefusesKindsItDoesNotHold) {
    EXPECT_EQ(decodeBinaryPlist(singleObjectPlist({0x11, 0x03, 0xe8})), PlistValue(1000));
    // Eight-byte integers are signed in two's complement, so these bytes are -7 and not a huge
    // positive number.
    EXPECT_EQ(decodeBinaryPlist(singleObjectPlist({0x13, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf9})),
              PlistValue(-7));
    // A date, a 128-bit integer and the ASCII form of a string with a byte above 0x7f.
    EXPECT_FALSE(decodeBinaryPlist(singleObjectPlist({0x33, 0x41, 0xc0, 0, 0, 0, 0, 0, 0})));
    EXPECT_FALSE(decodeBinaryPlist(singleObjectPlist({0x14, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 1})));
    EXPECT_FALSE(decodeBinaryPlist(singleObjectPlist({0x52, 'a', 0xe9})));
}

// A binary property list of the given objects, written by hand (object 0 is the top);
// references inside the objects are `refSize` bytes wide.
Bytes objectsPlist(const std::vector<Bytes>& objects, std::uint8_t refSize = 1) {
    Bytes out = toBytes("bplist00");
    std::vector<std::uint64_t> offsets;
    for (const Bytes& object : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), object.begin(), object.end());
    }
    const std::uint64_t tableOffset = out.size();
    for (std::uint64_t offset : offsets) appendBigEndian(out, offset, 4);
    // refSize only declares the width; the objects arrive with their references already encoded,
    // so the caller must have used the same width.
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 4, refSize});
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

// An array holding `copies` references to one data value of `size` bytes.
Bytes sharedData(std::uint32_t copies, std::uint32_t size) {
    Bytes array = {0xAF, 0x12};
    appendBigEndian(array, copies, 4);
    // Each reference is two bytes wide and names object 1, the data. 4096 copies of 32 KiB
    // therefore take about 40 KiB in the file but 128 MiB once expanded.
    for (std::uint32_t i = 0; i < copies; ++i) appendBigEndian(array, 1, 2);
    Bytes data = {0x4F, 0x12};
    appendBigEndian(data, size, 4);
    data.resize(data.size() + size, 0x5a);
    return objectsPlist({array, data}, 2);
}

TEST(BinaryPlist, RefusesNulCharactersAndOversizedExpansions) {
    const Bytes value = {0x10, 0x01};  // the integer 1
    // 0xD1 is a dictionary of one entry whose next two bytes name its key and its value. In the
    // overrun case the string claims 127 characters and only one follows.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"UTF-16 key holding U+0000", objectsPlist({{0xD1, 0x01, 0x02}, {0x62, 0x00, 0x61, 0x00, 0x00}, value})},
        {"ASCII key holding NUL", objectsPlist({{0xD1, 0x01, 0x02}, {0x52, 'a', 0x00}, value})},
        {"UTF-16 string holding U+0000", objectsPlist({{0xA1, 0x01}, {0x61, 0x00, 0x00}})},
        {"ASCII string holding NUL", objectsPlist({{0xA1, 0x01}, {0x53, 'a', 0x00, 'b'}})},
        {"string running past the objects", objectsPlist({{0xA1, 0x01}, {0x5F, 0x10, 0x7F, 'a'}})},
        {"shared data expanding to 128 MiB", sharedData(4096, 32 * 1024)},
    };
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(decodeBinaryPlist(bytes)) << name;

    // The same layout as the refused UTF-16 key with a letter in place of U+0000, so it was the
    // NUL that was refused. The shared data below likewise passes at 512 KiB.
    EXPECT_EQ(decodeBinaryPlist(objectsPlist({{0xD1, 0x01, 0x02}, {0x62, 0x00, 0x61, 0x00, 0x62}, value})),
              PlistValue(PlistValue::Dictionary{{"ab", 1}}));
    const std::optional<PlistValue> shared = decodeBinaryPlist(sharedData(16, 32 * 1024));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->array()->size(), 16u);
}

}  // namespace
}  // namespace tessaly
