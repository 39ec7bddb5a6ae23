/*
 * Checks the keyed archive layer, which stores a value as a flat object table inside a binary
 * property list and links the objects by UID. Tests of the writer decode its output as a plain
 * property list and compare the exact table, while tests of the reader feed it fixtures,
 * hand-shaped faults and random damage. Hand-made archives go through archiveOf, whose defaults
 * are a valid header with the root at UID 1. Whatever the reader cannot accept, memory shortage
 * included, must come back as an empty optional.
 */
#include "core/plist/KeyedArchive.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <random>
#include <vector>

#include "ArchiveFixtures.h"
#include "core/plist/BinaryPlist.h"

namespace tessaly {
namespace {

using Array = PlistValue::Array;
using Dictionary = PlistValue::Dictionary;

// The class entry that a collection's $class refers to: the name itself, then the chain of classes
// from it up to NSObject.
PlistValue classObject(std::string_view name) {
    return Dictionary{{"$classname", name}, {"$classes", Array{name, "NSObject"}}};
}

// An archive dictionary around the given object table, for shaping faults by hand.
Bytes archiveOf(Array objects, PlistValue root = PlistUid{1}, PlistValue archiver = "NSKeyedArchiver",
                PlistValue version = 100000) {
    // The property list encoder still has to accept the result, since it is dereferenced
    // unchecked; faults made here must lie in the archive's structure, not in the encoding.
    return *encodeBinaryPlist(Dictionary{
        {"$archiver", std::move(archiver)},
        {"$version", std::move(version)},
        {"$top", Dictionary{{"root", std::move(root)}}},
        {"$objects", std::move(objects)},
    });
}

TEST(KeyedArchive, RoundTripsTheValuesThatAreStored) {
    const std::vector<PlistValue> values = {
        1000,
        35,
        -12,
        3.25,
        true,
        "",
        "max_history_count \u526A\u8D34\u677F",
        Bytes{},
        Bytes{0x00, 0x01, 0xfe, 0xff},
        Array{},
        Array{1, "two", Array{3.5}},
        Dictionary{},
        Dictionary{{"a", 1}, {"b", Dictionary{{"c", Bytes{9}}}}, {"d", Array{"x", "x"}}},
    };
    for (const PlistValue& value : values) {
        std::optional<Bytes> bytes = archive(value);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(unarchive(*bytes), value) << "kind " << static_cast<int>(value.kind());
    }
}

TEST(KeyedArchive, WritesNumbersAsPlainValuesUnderTheRoot) {
    // Decoding only the outer layer shows the table itself. Slot 0 is always "$null", which stands
    // for nil, so the first real object gets UID 1.
    const std::optional<PlistValue> plist = decodeBinaryPlist(*archive(1000));
    ASSERT_TRUE(plist);
    EXPECT_EQ(*plist, PlistValue(Dictionary{
                          {"$archiver", "NSKeyedArchiver"},
                          {"$version", 100000},
                          {"$top", Dictionary{{"root", PlistUid{1}}}},
                          {"$objects", Array{"$null", 1000}},
                      }));
}

TEST(KeyedArchive, WritesCollectionsWithTheirClasses) {
    const std::optional<PlistValue> plist = decodeBinaryPlist(*archive(Dictionary{{"k", Array{true}}}));
    ASSERT_TRUE(plist);
    // The position in this list is the UID. The dictionary is 1, its key 2, the inner array 3 and
    // that array's member 4. A class follows its members, so the inner NSArray takes 5 and the
    // outer NSDictionary 6.
    const PlistValue expectedObjects = Array{
        "$null",
        Dictionary{{"NS.keys", Array{PlistUid{2}}}, {"NS.objects", Array{PlistUid{3}}}, {"$class", PlistUid{6}}},
        "k",
        Dictionary{{"NS.objects", Array{PlistUid{4}}}, {"$class", PlistUid{5}}},
        true,
        classObject("NSArray"),
        classObject("NSDictionary"),
    };
    ASSERT_TRUE(plist->find("$objects"));
    EXPECT_EQ(*plist->find("$objects"), expectedObjects);
}

TEST(KeyedArchive, ReadsArchivesWrittenElsewhere) {
    // These bytes do not come from archive(), so a mistake shared by our writer and reader would
    // show here.
    EXPECT_EQ(unarchive(fixtures::kArchivedNumber1000), PlistValue(1000));
    EXPECT_EQ(unarchive(fixtures::kArchivedMutableDictionary), PlistValue(Dictionary{
                                                                   {"name", "s\u00e9"},
                                                                   {"blob", Bytes{0x00, 0x01, 0xff}},
                                                                   {"list", Array{-7, -7}},
                                                               }));
}

TEST(KeyedArchive, AnythingUnexpectedReadsAsAbsent) {
    const Bytes& number = fixtures::kArchivedNumber1000;
    // Well-formed class entries for the cases below, so that each fails through the fault in its
    // name. In the collection cases the root is UID 1, its class UID 2 and a key, where there is
    // one, UID 3.
    const PlistValue arrayClass = classObject("NSArray");
    const PlistValue dictionaryClass = classObject("NSDictionary");
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"truncated", Bytes(number.begin(), number.begin() + 100)},
        {"not a property list", toBytes("1000")},
        {"not a dictionary", *encodeBinaryPlist(Array{"$null", 1000})},
        {"another archiver", archiveOf({"$null", 1000}, PlistUid{1}, "NSArchiver")},
        {"archiver name not a string", archiveOf({"$null", 1000}, PlistUid{1}, 7)},
        {"another version", archiveOf({"$null", 1000}, PlistUid{1}, "NSKeyedArchiver", 99999)},
        {"no $top root", *encodeBinaryPlist(Dictionary{{"$archiver", "NSKeyedArchiver"},
                                                       {"$version", 100000},
                                                       {"$top", Dictionary{{"object", PlistUid{1}}}},
                                                       {"$objects", Array{"$null", 1000}}})},
        {"root not a UID", archiveOf({"$null", 1000}, 1)},
        {"root is nil", archiveOf({"$null", 1000}, PlistUid{0})},
        {"root out of range", archiveOf({"$null", 1000}, PlistUid{2})},
        {"no $null first", archiveOf({"null", 1000})},
        {"root names a UID", archiveOf({"$null", PlistUid{1}})},
        {"member out of range",
         archiveOf({"$null", Dictionary{{"NS.objects", Array{PlistUid{9}}}, {"$class", PlistUid{2}}}, arrayClass})},
        {"member is nil",
         archiveOf({"$null", Dictionary{{"NS.objects", Array{PlistUid{0}}}, {"$class", PlistUid{2}}}, arrayClass})},
        {"array holding itself",
         archiveOf({"$null", Dictionary{{"NS.objects", Array{PlistUid{1}}}, {"$class", PlistUid{2}}}, arrayClass})},
        {"class out of range", archiveOf({"$null", Dictionary{{"NS.objects", Array{}}, {"$class", PlistUid{5}}}})},
        {"unknown class",
         archiveOf({"$null", Dictionary{{"NS.objects", Array{}}, {"$class", PlistUid{2}}}, classObject("NSURL")})},
        {"no class", archiveOf({"$null", Dictionary{{"NS.objects", Array{}}}})},
        {"members not an array",
         archiveOf({"$null", Dictionary{{"NS.objects", PlistUid{1}}, {"$class", PlistUid{2}}}, arrayClass})},
        {"keys and objects differ in length",
         archiveOf({"$null",
                    Dictionary{{"NS.keys", Array{PlistUid{3}}}, {"NS.objects", Array{}}, {"$class", PlistUid{2}}},
                    dictionaryClass, "k"})},
        {"key not a string",
         archiveOf(
             {"$null",
              Dictionary{{"NS.keys", Array{PlistUid{3}}}, {"NS.objects", Array{PlistUid{3}}}, {"$class", PlistUid{2}}},
              dictionaryClass, 5})},
        {"string object without its string",
         archiveOf({"$null", Dictionary{{"NS.string", 5}, {"$class", PlistUid{2}}}, classObject("NSMutableString")})},
    };
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(unarchive(bytes)) << name;
}

TEST(KeyedArchive, SharedObjectsThatExpandPastTheLimitReadAsAbsent) {
    // Each array holds the next one twice: 2^40 objects once expanded, in a few hundred bytes.
    Array objects{"$null"};
    constexpr std::uint64_t kLevels = 40;
    for (std::uint64_t i = 1; i <= kLevels; ++i) {
        Dictionary array;
        // Array i sits in slot i because "$null" takes slot 0, so i + 1 names the next one. The
        // last array is empty and ends the chain.
        array.emplace("NS.objects", i < kLevels ? Array{PlistUid{i + 1}, PlistUid{i + 1}} : Array{});
        array.emplace("$class", PlistUid{kLevels + 1});
        objects.emplace_back(std::move(array));
    }
    // Must be added right after the loop: it lands in slot 41, the UID that every array above
    // already names as its class.
    objects.push_back(classObject("NSArray"));
    EXPECT_FALSE(unarchive(archiveOf(std::move(objects))));
}

// An archive of an NSArray holding `copies` references to one data value of `size` bytes.
Bytes archivedSharedData(std::uint64_t copies, std::size_t size) {
    Dictionary array;
    // Parentheses pick the constructor that takes a count and a value: as many entries as there
    // are copies, all naming the data in slot 2.
    array.emplace("NS.objects", Array(copies, PlistUid{2}));
    array.emplace("$class", PlistUid{3});
    return archiveOf({"$null", std::move(array), Bytes(size, 0x5a), classObject("NSArray")});
}

TEST(KeyedArchive, SharedDataThatExpandsPastTheByteLimitReadsAsAbsent) {
    // The data is stored once, so neither the file size nor the 4097 values reveal the cost; the
    // reader has to add up the bytes it copies.
    EXPECT_FALSE(unarchive(archivedSharedData(4096, 32 * 1024))) << "128 MiB once expanded";
    const std::optional<PlistValue> small = unarchive(archivedSharedData(16, 32 * 1024));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->array()->size(), 16u);
}

#if !defined(__SANITIZE_ADDRESS__)
// In a child process with 40 MiB of address space to spare: exits 0 when the reader answered
// nothing, 2 when it answered a value.
[[noreturn]] void unarchiveWithLittleMemory(const Bytes& bytes) {
    long pages = 0;
    // The first number in statm is the size of the whole address space in pages. RLIMIT_AS caps
    // that total, so what is already mapped must be added to the 40 MiB.
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t room = static_cast<rlim_t>(pages) * 4096 + (40 << 20);
    const rlimit limit{room, room};
    setrlimit(RLIMIT_AS, &limit);
    // Leaves at once, without exit handlers or static destructors that might need memory
    // themselves. An allocation failure that escaped unarchive would end the child by a signal and
    // not with code 0.
    std::_Exit(unarchive(bytes) ? 2 : 0);
}

TEST(KeyedArchive, RunningOutOfMemoryReadsAsAbsent) {
    // Built in the parent before any limit applies, and with the 8 MiB block stored once. Only the
    // expansion exceeds the 40 MiB to spare.
    const Bytes bytes = archivedSharedData(7, 8 << 20);  // 56 MiB once expanded, under the byte limit
    // The statement runs in a child process, so the lowered limit does not reach the other tests.
    EXPECT_EXIT(unarchiveWithLittleMemory(bytes), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(KeyedArchive, RandomByteFlipsNeverCrash) {
    const std::vector<Bytes> seeds = {
        fixtures::kArchivedNumber1000,
        fixtures::kArchivedMutableDictionary,
        *archive(Dictionary{{"list", Array{1, 2.5, "three", Bytes{4}}}, {"flag", false}}),
    };
    // The fixed seed makes mt19937 give the same numbers on every run, so a crash can be
    // reproduced.
    std::mt19937 random(20261221);
    for (const Bytes& seed : seeds) {
        // The undamaged seed must be readable; otherwise the rounds would only exercise the
        // earliest checks.
        ASSERT_TRUE(unarchive(seed));
        for (int round = 0; round < 1500; ++round) {
            Bytes bytes = seed;
            // One to four bytes are overwritten per round, and about one round in eight is also
            // cut to a random shorter length, which may be zero.
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) {
                bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
            }
            if (random() % 8 == 0) bytes.resize(random() % bytes.size());
            (void)unarchive(bytes);  // any answer will do, as long as there is one
        }
    }
}

}  // namespace
}  // namespace tessaly
