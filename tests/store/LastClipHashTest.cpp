/*
 * Checks the settings entry that remembers the last clip as a hash and a time in JSON bytes. One
 * test plants raw values in the settings and reads them through Config; the other writes through
 * Config and inspects the raw entry. Config reads the entry anew on each call, so the tests can
 * change it underneath the shared instance.
 */
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/Config.h"
#include "tests/support/StoreTestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaly {
namespace {

using platform::SettingValue;

constexpr const char* kStoredKey = "LastClipHashJson";

class LastClipHashTest : public ::testing::Test {
protected:
    // The returned folder is kept so that TearDown can delete it with whatever the test left
    // there.
    void SetUp() override { home_ = test::installTestPlatform(); }
    void TearDown() override { std::filesystem::remove_all(home_); }
    std::filesystem::path home_;
};

TEST_F(LastClipHashTest, StoredValuesRead) {
    struct Case {
        const char* what;
        std::optional<SettingValue> stored;
        std::optional<std::string> hash;
        std::int64_t timestamp;
    };
    // Wraps the text as bytes, the kind of value the reader accepts. The row with a string value
    // skips this helper on purpose, to show that the same JSON is ignored when stored as a string.
    const auto json = [](const char* text) { return std::optional<SettingValue>(SettingValue(toBytes(text))); };
    // The timestamp decides whether the entry counts: missing, of another type, fractional or out
    // of range, it discards the hash too. So 5.0 reads as 5 while 1.5 gives no hash and time 0,
    // and 9223372036854775808 is one more than a signed 64-bit number can hold. A missing or null
    // hash still keeps its time.
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, 0},
        {"hash and time", json(R"({"hashedValue":"abc","timestamp":0})"), "abc", 0},
        {"other members ignored", json(R"({"timestamp":9,"hashedValue":"abc","extra":[1]})"), "abc", 9},
        {"no hash", json(R"({"timestamp":5})"), std::nullopt, 5},
        {"null hash", json(R"({"hashedValue":null,"timestamp":7})"), std::nullopt, 7},
        {"whole number with a fraction part", json(R"({"hashedValue":"abc","timestamp":5.0})"), "abc", 5},
        {"negative time", json(R"({"hashedValue":"abc","timestamp":-3})"), "abc", -3},
        {"no timestamp", json(R"({"hashedValue":"abc"})"), std::nullopt, 0},
        {"string timestamp", json(R"({"hashedValue":"abc","timestamp":"5"})"), std::nullopt, 0},
        {"fractional timestamp", json(R"({"hashedValue":"abc","timestamp":1.5})"), std::nullopt, 0},
        {"timestamp beyond 64 bits", json(R"({"hashedValue":"abc","timestamp":9223372036854775808})"), std::nullopt, 0},
        {"hash of another type", json(R"({"hashedValue":12,"timestamp":1})"), std::nullopt, 0},
        {"not an object", json(R"([{"hashedValue":"abc","timestamp":1}])"), std::nullopt, 0},
        {"not JSON", json("abc"), std::nullopt, 0},
        {"valid JSON kept as a string value", SettingValue(R"({"hashedValue":"abc","timestamp":1})"), std::nullopt, 0},
        {"a number value", SettingValue(std::int64_t{5}), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        // The rows share one settings store, so a row without a value removes the key instead of
        // relying on its place in the table.
        if (c.stored)
            ClipUserDefaults::setObject(kStoredKey, *c.stored);
        else
            ClipUserDefaults::removeObjectForKey(kStoredKey);
        const LastClipHash read = Config::sharedInstance().getLastClipHash();
        EXPECT_EQ(read.getHashValue(), c.hash) << c.what;
        // Emptiness depends on the hash alone: {"timestamp":5} is empty although its time reads as
        // 5.
        EXPECT_EQ(read.isEmpty(), !c.hash) << c.what;
        EXPECT_EQ(read.timestamp(), c.timestamp) << c.what;
    }
}

TEST_F(LastClipHashTest, WriteStoresCompactJsonDataAndClearRemovesIt) {
    Config& config = Config::shared();
    config.setLastClipHashWithHashValue("abc", 0);
    const auto stored = ClipUserDefaults::objectForKey(kStoredKey);
    ASSERT_TRUE(stored);
    const Bytes* data = stored->get<Bytes>();
    ASSERT_TRUE(data) << "kept as a data value, not a string";
    // Compared after parsing, so the order of the members does not matter. Neither the keys nor
    // "abc" contain a space, so the next check can find one only in the layout.
    EXPECT_EQ(nlohmann::json::parse(toString(*data)), nlohmann::json({{"hashedValue", "abc"}, {"timestamp", 0}}));
    EXPECT_EQ(toString(*data).find(' '), std::string::npos);
    EXPECT_EQ(config.getLastClipHash().getHashValue(), "abc");

    // The byte 0xff cannot occur in UTF-8, so this hash has no JSON form. The failed write must
    // leave the earlier entry in place and not remove or blank it.
    config.setLastClipHashWithHashValue("\xff\xfe", 1);
    EXPECT_EQ(config.getLastClipHash().getHashValue(), "abc") << "a hash that cannot be encoded keeps the stored one";

    config.clearLastClipHash();
    EXPECT_FALSE(ClipUserDefaults::objectForKey(kStoredKey));
    EXPECT_TRUE(config.getLastClipHash().isEmpty());
    EXPECT_EQ(&Config::shared(), &Config::sharedInstance());
}

}  // namespace
}  // namespace tessaly
