/*
 * Exercises the settings switches, the device token and the device identity helpers through their
 * public functions, and reads the defaults store directly to confirm what was written. The fixture
 * installs a test platform before a test and deletes its home directory afterwards. Its tests rely
 * on the keys they use being unset at the start, since they check fallbacks and first-time answers
 * before writing. The device identity tests use no fixture and mostly pass literal text to the
 * parsers.
 */
#include "core/DeviceInfo.h"
#include "core/Hash.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/DeviceToken.h"
#include "store/settings/Utils.h"
#include "tests/support/StoreTestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace tessaly {
namespace {

using platform::SettingDictionary;
using platform::SettingValue;

class SettingsSwitchesTest : public ::testing::Test {
protected:
    void SetUp() override { home_ = test::installTestPlatform(); }
    void TearDown() override { std::filesystem::remove_all(home_); }
    std::filesystem::path home_;
};

TEST_F(SettingsSwitchesTest, SwitchesReadDefaultsThenStoredBooleans) {
    struct Switch {
        const char* key;
        bool (*get)();
        void (*set)(bool);
        bool fallback;
    };
    // Getter and setter are paired as function pointers, so one loop covers switches with either
    // fallback. The first four rows fall back to true and the last two to false.
    const Switch table[] = {
        {"analyseDefaultKeywords", &Utils::isAnalyseDefaultKeywords, &Utils::setAnalyDefaultKeywords, true},
        {"analyseSecert", &Utils::isNeedAnalyseSecert, &Utils::setAnalySecert, true},
        {"fileAsSecert", &Utils::isFileAsSecert, &Utils::setFileAsSecert, true},
        {"imageAsSecert", &Utils::isImageAsSecert, &Utils::setImageAsSecert, true},
        {"autoSetPasteboard", &Utils::isAutoSetPasteboard, &Utils::setAutoSetPasteboard, false},
        {"advancePrivacy", &Utils::isAdvancePrivacy, &Utils::setAdvancePrivacy, false},
    };
    // The first read has to come before the set, because the fallback shows only while the key is
    // unset. Writing the opposite value then proves that the stored one wins: fileAsSecert reads
    // true, is set to false, reads false, and the store holds the boolean false.
    for (const Switch& s : table) {
        EXPECT_EQ(s.get(), s.fallback) << s.key;
        s.set(!s.fallback);
        EXPECT_EQ(s.get(), !s.fallback) << s.key;
        EXPECT_EQ(ClipUserDefaults::objectForKey(s.key), SettingValue(!s.fallback)) << "stored as a boolean";
    }
}

TEST_F(SettingsSwitchesTest, FirstTimeMarker) {
    // The first call answers true and leaves a mark, so the same name answers false the second
    // time. No name at all is never a first time.
    EXPECT_TRUE(Utils::firstTimeOpenName(std::string("search_indexed_1")));
    EXPECT_FALSE(Utils::firstTimeOpenName(std::string("search_indexed_1")));
    EXPECT_FALSE(Utils::firstTimeOpenName(std::nullopt));
    // The name itself is the storage key, so a plain string put there by other code also ends the
    // first time.
    ClipUserDefaults::setString("welcome", "any value");
    EXPECT_FALSE(Utils::firstTimeOpenName(std::string("welcome"))) << "any stored value counts as set";
}

TEST_F(SettingsSwitchesTest, UpdateShownOnlyForLargerVersion) {
    const std::string current = appShortVersion();
    // The row with ".0" added counts as the same version, so no update shows. The last two rows
    // assume that the application's own version lies between 0.1 and 999.0.
    const std::pair<std::optional<std::string>, bool> table[] = {
        {std::nullopt, false}, {"", false}, {current, false}, {current + ".0", false}, {"999.0", true}, {"0.1", false},
    };
    for (const auto& [announced, shown] : table) {
        if (announced)
            ClipUserDefaults::setString("newversion", *announced);
        else
            ClipUserDefaults::removeObjectForKey("newversion");
        EXPECT_EQ(Utils::isNeedShowUpdate(), shown) << announced.value_or("(absent)");
    }
}

TEST_F(SettingsSwitchesTest, PrivacyRecordKeptOnlyWhenNewer) {
    const auto record = [](const char* version) {
        return SettingDictionary{{"version", SettingValue(version)}, {"url", SettingValue("https://x/p")}};
    };
    // The stored record is dereferenced without a check, so whatever sits under the key must be a
    // dictionary with a string version.
    const auto storedVersion = [] {
        const auto stored = ClipUserDefaults::objectForKey("new_privacy_dict");
        return stored ? *stored->get<SettingDictionary>()->at("version").get<std::string>() : std::string("(none)");
    };
    Utils::setNewPrivacyDict(SettingDictionary{{"version", SettingValue("1.0")}});
    EXPECT_EQ(storedVersion(), "(none)") << "a record without url is ignored";
    // Each call builds on the record left by the one before. 1.1 is older and 1.2.0 equals 1.2, so
    // neither replaces it; 1.10 does, because parts compare as numbers and 10 is above 2, where a
    // text comparison would put it lower.
    Utils::setNewPrivacyDict(record("1.2"));
    EXPECT_EQ(storedVersion(), "1.2");
    Utils::setNewPrivacyDict(record("1.1"));
    EXPECT_EQ(storedVersion(), "1.2");
    Utils::setNewPrivacyDict(record("1.2.0"));
    EXPECT_EQ(storedVersion(), "1.2");
    Utils::setNewPrivacyDict(record("1.10"));
    EXPECT_EQ(storedVersion(), "1.10");
    Utils::setNewPrivacyDict(std::nullopt);
    EXPECT_EQ(storedVersion(), "1.10");
}

TEST_F(SettingsSwitchesTest, OneDeviceTokenFromTwoThreads) {
    std::string first, second;
    // Both threads may ask before any token exists, and they still have to end up with the same
    // one. The joins come before the comparison because each thread writes a string captured by
    // reference.
    std::thread a([&] { first = deviceToken(); });
    std::thread b([&] { second = deviceToken(); });
    a.join();
    b.join();
    EXPECT_EQ(first, second);
    EXPECT_TRUE(isClipHash(first));
    EXPECT_EQ(ClipUserDefaults::stringForKey("deviceToken"), first);
    EXPECT_EQ(deviceToken(), first);
}

TEST(DeviceIdentity, TypeFromKernelRelease) {
    // Up to three leading numbers are kept and absent ones become 0: "5.15" gives 5.15.0,
    // "4.19.12x" stops at the x, and an empty release gives 0.0.0.
    const std::pair<const char*, const char*> table[] = {
        {"6.1.0-18-amd64", "osx_6.1.0"}, {"5.10.0", "osx_5.10.0"}, {"5.15", "osx_5.15.0"},
        {"4.19.12x", "osx_4.19.12"},     {"", "osx_0.0.0"},        {"6.8.0-1-generic.x86", "osx_6.8.0"},
    };
    for (const auto& [release, type] : table) EXPECT_EQ(deviceTypeFromRelease(release), type) << release;
    EXPECT_TRUE(deviceType().starts_with("osx_"));
}

TEST(DeviceIdentity, PrettyHostName) {
    // The outer quotes go while quotes of the other kind inside them stay, and an unquoted
    // backslash before a space yields just the space. A file without the key gives an empty
    // string.
    EXPECT_EQ(prettyHostNameFromMachineInfo("PRETTY_HOSTNAME=\"Ada's Laptop\"\nCHASSIS=laptop\n"), "Ada's Laptop");
    EXPECT_EQ(prettyHostNameFromMachineInfo("PRETTY_HOSTNAME='Desk \"1\"'\n"), "Desk \"1\"");
    EXPECT_EQ(prettyHostNameFromMachineInfo("PRETTY_HOSTNAME=Plain\\ Name"), "Plain Name");
    EXPECT_EQ(prettyHostNameFromMachineInfo("CHASSIS=desktop\n"), "");
    EXPECT_FALSE(deviceName().empty());
}

}  // namespace
}  // namespace tessaly
