/*
 * Drives the keyword list from the stored setting, through the joined pattern, to the verdict of
 * Utils::isSecret. Tests either write userKeyWords and call freshManager(), so that a new manager
 * loads the list, or edit the shared manager and compare three views of it: the list in memory,
 * the stored value and the pattern. The pattern is a regular expression with the built-in words
 * first and the own words after them, so one bad word affects the whole.
 */
#include "LoginFixture.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/Utils.h"

namespace tessaly {
namespace {

using platform::SettingArray;
using platform::SettingValue;

// Spelled out instead of built from sysKeyWords(), so a changed word, order or separator fails the
// tests. It holds eight words, which agrees with the size checked below.
const std::string kBuiltInPattern = "名|卡|号|账|码|password|account|username";

std::string repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// An empty optional means nothing was saved under the key, which is different from a saved empty
// array.
std::optional<SettingValue> storedWords() { return ClipUserDefaults::objectForKey("userKeyWords"); }

class KeywordTest : public test::LoginFixture {};

TEST_F(KeywordTest, PatternJoinsBuiltInAndOwnKeywordsAsTyped) {
    EXPECT_EQ(freshManager().keyWordsRegPattern(), kBuiltInPattern);

    // The dot in "b.r" has to come out unescaped, because own keywords are regular expressions and
    // not literal text.
    ClipUserDefaults::setObject("userKeyWords", SettingArray{"foo", "b.r"});
    EXPECT_EQ(freshManager().keyWordsRegPattern(), kBuiltInPattern + "|foo|b.r");

    Utils::setAnalyDefaultKeywords(false);
    auto& manager = ConfigureManager::sharedInstance();
    // The switch was changed after this manager was made, so the pattern is rebuilt before it is
    // read.
    manager.buildPattern();
    EXPECT_EQ(manager.keyWordsRegPattern(), "foo|b.r");

    // The higher index goes first. Removing index 0 first would move "b.r" down to 0, and the
    // removal at 1 would then be out of range and ignored.
    manager.removeKeyWordAtIndex(1);
    manager.removeKeyWordAtIndex(0);
    EXPECT_EQ(manager.keyWordsRegPattern(), "");
    // An empty regular expression matches any text, so the empty pattern has to be handled as a
    // case of its own.
    EXPECT_FALSE(Utils::isSecret("password")) << "no keywords: nothing is private by keyword";
    EXPECT_EQ(ConfigureManager::sysKeyWords().size(), 8u);
}

TEST_F(KeywordTest, OwnKeywordsAreCappedAtTwentyFive) {
    auto& manager = freshManager();
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(manager.addNewWord("w" + std::to_string(i)));
    EXPECT_TRUE(manager.addNewWord("w24")) << "the 25th fits";
    // Copies taken while the list is exactly full; the refused additions below must leave the
    // list, the stored value and the pattern equal to them.
    const auto words = manager.customKeyWords();
    const auto stored = storedWords();
    const auto pattern = manager.keyWordsRegPattern();

    EXPECT_FALSE(manager.addNewWord("one-too-many"));
    // With room left the empty word returns true, as the next test shows, so this false proves
    // that the cap is checked before the emptiness.
    EXPECT_FALSE(manager.addNewWord("")) << "a full list refuses even the empty word";
    EXPECT_EQ(manager.customKeyWords(), words);
    EXPECT_EQ(storedWords(), stored);
    EXPECT_EQ(manager.keyWordsRegPattern(), pattern);
    EXPECT_EQ(words.size(), 25u);

    SettingArray thirty;
    for (int i = 0; i < 30; ++i) thirty.emplace_back("s" + std::to_string(i));
    ClipUserDefaults::setObject("userKeyWords", thirty);
    EXPECT_EQ(freshManager().customKeyWords().size(), 30u) << "a stored list is taken unchanged";
}

TEST_F(KeywordTest, EditsChangeOnlyWithTextAndAnIndexInRange) {
    auto& manager = freshManager();
    EXPECT_TRUE(manager.addNewWord(""));
    EXPECT_TRUE(manager.customKeyWords().empty());
    EXPECT_FALSE(storedWords()) << "the empty word saves nothing";

    manager.addNewWord("alpha");
    manager.addNewWord("alpha");
    EXPECT_EQ(manager.customKeyWords(), (std::vector<std::string>{"alpha", "alpha"})) << "duplicates are kept";

    // With two entries the valid indexes are 0 and 1. The calls try empty text at a valid index,
    // the first index past the end and a negative one.
    manager.setKeyWord("", 0);
    manager.setKeyWord("beta", 2);
    manager.setKeyWord("beta", -1);
    manager.removeKeyWordAtIndex(2);
    manager.removeKeyWordAtIndex(-1);
    EXPECT_EQ(manager.customKeyWords(), (std::vector<std::string>{"alpha", "alpha"}));

    manager.setKeyWord("beta", 1);
    EXPECT_EQ(storedWords(), SettingValue(SettingArray{"alpha", "beta"}));
    EXPECT_EQ(manager.keyWordsRegPattern(), kBuiltInPattern + "|alpha|beta");
    manager.removeKeyWordAtIndex(0);
    EXPECT_EQ(storedWords(), SettingValue(SettingArray{"beta"}));
    EXPECT_EQ(manager.keyWordsRegPattern(), kBuiltInPattern + "|beta");
}

TEST_F(KeywordTest, IsSecretTable) {
    // Tells apart the ways to count the length limit. One more "a" makes 4097 units but only 4096
    // characters and is refused, so characters are not what counts; 4096 three-byte characters
    // take 12288 bytes and still pass, so bytes are not either.
    const std::string nonBmp = "\U0001F600";  // two UTF-16 units
    const std::string keyword = "account";
    // 2 + 7 + 4087 = 4096 UTF-16 units in 4095 characters.
    const std::string longest = nonBmp + keyword + std::string(4087, 'a');
    struct Case {
        const char* what;
        std::vector<std::string> own;
        bool builtIn;
        std::string text;
        bool secret;
    };
    const Case cases[] = {
        {"built-in keyword", {}, true, "my password is", true},
        {"upper case folds", {}, true, "ACCOUNT", true},
        {"non-ASCII case folds", {"café"}, false, "CAFÉ au lait", true},
        {"Chinese keyword", {}, true, "银行卡", true},
        {"no keyword in the text", {}, true, "hello world", false},
        {"own keyword as a regular expression", {"\\d{6}"}, false, "code 123456", true},
        {"4096 UTF-16 units", {}, true, longest, true},
        {"4097 UTF-16 units", {}, true, longest + "a", false},
        {"4096 three-byte characters", {}, true, repeat("名", 4096), true},
        {"4097 three-byte characters", {}, true, repeat("名", 4097), false},
        {"empty pattern", {}, false, "password", false},
        {"a keyword that does not compile spoils the pattern", {"("}, true, "password", false},
        {"empty text", {}, true, "", false},
    };
    for (const Case& c : cases) {
        // The switch and the own words are both in place before the manager is made, since its
        // pattern is built from them.
        Utils::setAnalyDefaultKeywords(c.builtIn);
        SettingArray own(c.own.begin(), c.own.end());
        ClipUserDefaults::setObject("userKeyWords", own);
        freshManager();
        EXPECT_EQ(Utils::isSecret(c.text), c.secret) << c.what;
    }

    Utils::setAnalyDefaultKeywords(true);
    freshManager();
    // The same manager and pattern stay in use here, so the answer changes through this switch
    // alone.
    Utils::setAnalySecert(false);
    EXPECT_FALSE(Utils::isSecret("password")) << "the switch off";
    Utils::setAnalySecert(true);
    EXPECT_TRUE(Utils::isSecret("password"));
}

TEST_F(KeywordTest, EditedKeywordsTakeEffectAtOnce) {
    auto& manager = freshManager();
    EXPECT_FALSE(Utils::isSecret("zebra"));
    // The unbalanced parenthesis is accepted into the list: no check on entry stops it, and index
    // 0 can be replaced two lines on.
    manager.addNewWord("zeb(ra");
    EXPECT_FALSE(Utils::isSecret("password")) << "the broken keyword spoils the whole pattern";
    manager.setKeyWord("zebra", 0);
    // No new manager is made between edits, so a compiled pattern kept from before the edit would
    // fail here.
    EXPECT_TRUE(Utils::isSecret("ZEBRA crossing"));
    EXPECT_TRUE(Utils::isSecret("password"));
    manager.removeKeyWordAtIndex(0);
    EXPECT_FALSE(Utils::isSecret("zebra"));
}

}  // namespace
}  // namespace tessaly
