/*
 * Exercises the Lua rule that gives a verdict on each copy. A text is tried with testScript(), put
 * into force with setScriptContent() or read from the settings at construction, and then asked
 * through saveOptionFrom(). A rule that fails or runs too long at capture answers 0, and the Lua
 * state must stay usable for the next copy. Because the trial already calls main with empty
 * content, many rules here return 0 for that and misbehave only at capture.
 */
#include "capture/privacy/AdvancePrivacyManager.h"
#include "capture/privacy/RuleState.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace tessaly {

// Reads the height of the Lua stack under the manager's own lock, since another thread may be
// using or replacing the rule. Equal heights before and after some calls show that they left
// nothing behind. It stands outside the unnamed namespace so that the manager's class can name it.
struct AdvancePrivacyManagerProbe {
    static int stackHeight(AdvancePrivacyManager& manager) {
        std::lock_guard lock(manager.ruleLock_);
        return manager.state_->stackHeight();
    }
};

namespace {

using platform::SettingsStore;

// A rule whose `main` answers `answer` for real copies and 0 for the trial call (empty
// content), so that answers which would fail the trial still reach the capture path.
std::string ruleAnswering(const std::string& answer) {
    // The answer is inserted as Lua source, not as a finished value: 1 becomes a number, '1' a
    // string, and 0/0 is worked out by Lua.
    return "function main(kind, extension, content)\n"
           "  if content == '' then return 0 end\n"
           "  return " +
           answer +
           "\n"
           "end\n";
}

const std::string kEndlessLoop = "while true do end";

class AdvancePrivacyManagerTest : public ::testing::Test {
protected:
    // A fresh store for each test, installed before the test body builds a manager, because the
    // manager reads its rule from the store when it is constructed.
    void SetUp() override { SettingsStore::install(platform::makeMemorySettingsStore()); }

    // The rule is accepted (so a 0 below is the rule's answer, not the default's).
    void useRule(AdvancePrivacyManager& manager, const std::string& text) {
        // A failed assertion leaves only this helper. The text is then not loaded, and the test
        // goes on with the rule it had before.
        ASSERT_EQ(manager.testScript(text), std::nullopt) << text;
        manager.setScriptContent(text);
    }
};

TEST_F(AdvancePrivacyManagerTest, AnswersReadAsSigned32BitVerdicts) {
    struct Case {
        const char* answer;
        std::int32_t verdict;
    };
    // Numbers, and strings that read as numbers, are cut toward zero: 1.9 gives 1 and -1.5 gives
    // -1. Other types, errors, NaN, infinities and numbers outside 32 bits give 0 and do not wrap
    // around: 2^31 - 1 is kept, 2^31 is not. The smallest value is written as -2147483647 - 1
    // because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {"-1", -1},
        {"1", 1},
        {"'1'", 1},
        {"' 2 '", 2},
        {"1.9", 1},
        {"-1.5", -1},
        {"nil", 0},
        {"true", 0},
        {"{}", 0},
        {"'abc'", 0},
        {"error('broken rule')", 0},
        {"error({})", 0},
        {"0/0", 0},
        {"1/0", 0},
        {"-1/0", 0},
        {"2^40", 0},
        {"2^31", 0},
        {"2^31 - 1", 2147483647},
        {"-2^31", -2147483647 - 1},
        {"-2^31 - 1", 0},
    };
    AdvancePrivacyManager manager;
    for (const auto& c : cases) {
        useRule(manager, ruleAnswering(c.answer));
        EXPECT_EQ(manager.saveOptionFrom("text", "", "hello"), c.verdict) << c.answer;
    }
    // A rule that failed on one copy keeps answering later ones.
    useRule(manager, "function main(kind) if kind == 'file' then error('no') end return 1 end");
    EXPECT_EQ(manager.saveOptionFrom("file", "txt", "/tmp/a.txt"), 0);
    EXPECT_EQ(manager.saveOptionFrom("text", "", "hello"), 1);
}

TEST_F(AdvancePrivacyManagerTest, PassesTheCopyToMainAsStrings) {
    AdvancePrivacyManager manager;
    // Each branch returns a number of its own, so the verdict tells which one matched. The 7
    // stands for content that arrives as nil, which a rule can tell from an empty string. Lua's #
    // counts bytes, so two Chinese characters of three bytes each make 6.
    useRule(manager,
            "function main(kind, extension, content)\n"
            "  if content == nil then return 7 end\n"
            "  if kind == 'file' and extension == 'pem' and content == '/home/u/密钥.pem' then return -1 end\n"
            "  if kind == 'image' and extension == 'data' and content == 'image data' then return 1 end\n"
            "  if kind == 'text' and extension == '' and #content == 6 then return 3 end\n"
            "  return 0\n"
            "end\n");
    EXPECT_EQ(manager.saveOptionFrom("file", "pem", "/home/u/密钥.pem"), -1);
    EXPECT_EQ(manager.saveOptionFrom("image", "data", "image data"), 1);
    EXPECT_EQ(manager.saveOptionFrom("text", "", "密码"), 3);  // six bytes of UTF-8
    EXPECT_EQ(manager.saveOptionFrom("text", "", std::nullopt), 7);
}

TEST_F(AdvancePrivacyManagerTest, TrialReportsWhatIsWrongWithAText) {
    struct Case {
        std::optional<std::string> text;
        std::string errorContains;  // empty: the text is acceptable
    };
    // The cases fail at successive stages: no text at all, a syntax error reported with chunk name
    // and line, an error while the chunk runs, a missing main, and an error inside main, whether
    // it raises a string, a number or a table. A text starting with the mark of precompiled Lua is
    // refused as well. What main returns is not judged, so 'anything' and nil both pass.
    const Case cases[] = {
        {std::nullopt, "不能为空!"},
        {"", "不能为空!"},
        {"function main(", "privacy:1:"},
        {"error('at load')", "at load"},
        {"x = 1", "attempt to call a nil value"},
        {"function main() error('in main') end", "in main"},
        {"function main() error(42) end", "42"},
        {"function main() error({}) end", "(error object is a table value)"},
        {"\x1bLua\x52", "attempt to load a binary chunk"},
        {"function main() return 'anything' end", ""},
        {"function main() return nil end", ""},
    };
    AdvancePrivacyManager manager;
    for (const auto& c : cases) {
        const auto error = manager.testScript(c.text);
        const std::string label = c.text.value_or("(missing)");
        if (c.errorContains.empty()) {
            EXPECT_EQ(error, std::nullopt) << label;
        } else {
            ASSERT_TRUE(error) << label;
            EXPECT_NE(error->find(c.errorContains), std::string::npos) << label << " gave " << *error;
        }
    }
    EXPECT_EQ(manager.testScript(""), "不能为空!");
}

TEST_F(AdvancePrivacyManagerTest, TrialDoesNotSeeGlobalsOfAnEarlierTrial) {
    AdvancePrivacyManager manager;
    EXPECT_EQ(manager.testScript("function main() return 1 end"), std::nullopt);
    // This text defines no main, so its trial fails only if the main of the trial before is gone.
    // The next one needs helper to be nil, since adding 1 to it must raise an error.
    EXPECT_TRUE(manager.testScript("helper = 1"));
    EXPECT_TRUE(manager.testScript("function main() return helper + 1 end"));
}

TEST_F(AdvancePrivacyManagerTest, EndlessTrialIsStoppedByTheBudget) {
    AdvancePrivacyManager manager;
    // The loop sits in the chunk, in main, behind a pcall that swallows errors, and in a
    // coroutine, which is a Lua thread of its own. The budget has to end all four.
    const std::string texts[] = {
        kEndlessLoop,
        "function main() " + kEndlessLoop + " end",
        // Catching the budget's error does not keep a rule running.
        "function main() while true do pcall(function() " + kEndlessLoop + " end) end end",
        "function main() local co = coroutine.wrap(function() " + kEndlessLoop + " end) co() end",
    };
    for (const auto& text : texts) {
        const auto started = std::chrono::steady_clock::now();
        const auto error = manager.testScript(text);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(error) << text;
        EXPECT_NE(error->find("longer than"), std::string::npos) << *error;
        EXPECT_LT(took, std::chrono::seconds(5)) << text;
    }
    // A stopped trial must not spoil the manager for the next text.
    EXPECT_EQ(manager.testScript("function main() return 0 end"), std::nullopt);
}

// The editor and start-up wait on a trial: its chunk and its call of main share one budget.
TEST_F(AdvancePrivacyManagerTest, ATrialTakesOneBudgetInAll) {
    AdvancePrivacyManager manager;
    // The chunk alone burns 0.9 seconds of processor time before main starts to loop. If main got
    // a new budget, its whole length would come on top of that.
    const std::string slowChunk = "local t = os.clock() while os.clock() - t < 0.9 do end\n";
    const auto started = std::chrono::steady_clock::now();
    const auto error = manager.testScript(slowChunk + "function main() " + kEndlessLoop + " end");
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("longer than"), std::string::npos) << *error;
    // The multiplication comes first; 8 / 5 on its own would be cut to 1.
    EXPECT_LT(took, std::chrono::milliseconds(RuleState::kBudgetMilliseconds * 8 / 5));
}

TEST_F(AdvancePrivacyManagerTest, EndlessRuleIsStoppedAtCaptureAndTheStateStaysUsable) {
    AdvancePrivacyManager manager;
    // The loop is reached only for images, so the rule passes its trial and meets the budget for
    // the first time at capture.
    useRule(manager,
            "function main(kind)\n"
            "  if kind == 'image' then " +
                kEndlessLoop +
                " end\n"
                "  return 1\n"
                "end\n");
    const int height = AdvancePrivacyManagerProbe::stackHeight(manager);
    EXPECT_EQ(manager.saveOptionFrom("image", "data", "image data"), 0);
    EXPECT_EQ(manager.saveOptionFrom("text", "", "hello"), 1);
    // A stopped call must also take its function, arguments and error off the stack, or the stack
    // would grow with each such copy.
    EXPECT_EQ(AdvancePrivacyManagerProbe::stackHeight(manager), height);
}

// A rule comes from outside: it gets the plug-ins' text-only, capped libraries, and the budget holds
// inside library calls too. Each case must give 0 (an error) at capture, within the budget.
TEST_F(AdvancePrivacyManagerTest, ARuleReachesNothingOutsideItsSandboxAndAlwaysStops) {
    // Success would show in the answer: os.execute is followed by return 1, and the lines with io,
    // load and require give 1 if they work. The pattern of twenty a* against forty letters a keeps
    // backtracking inside a single library call, so checks between Lua steps alone would not end
    // it. Other bodies loop in an error handler or a finalizer, which run apart from the normal
    // flow of main.
    const char* bodies[] = {
        "os.execute('touch /tmp/tessaly-rule-ran') return 1",
        "return io.open('/etc/passwd') and 1",
        "return load(string.dump(function() return 1 end))()",
        "debug.sethook() while true do end",
        "return require('os') and 1",
        "return #string.rep('x', 2^30) > 0 and 1",
        "return string.find(string.rep('a', 40), string.rep('a*', 20) .. 'b') or 1",
        "return select(2, xpcall(error, function() while true do end end)) or 1",
        "setmetatable({}, {__gc = function() while true do end end}) return 1",
    };
    AdvancePrivacyManager manager;
    for (const char* body : bodies) {
        useRule(manager, std::string("function main(kind, extension, content)\n"
                                     "  if content == '' then return 0 end\n  ") +
                             body + "\nend\n");
        // Timed from here, after the trial in useRule(), so that the capture call is measured
        // alone.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(manager.saveOptionFrom("text", "", "copy"), 0) << body;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << body;
    }
    // The counterpart to the zeros above: "copy" starts with c and ends with y, so a working rule
    // must answer 1.
    useRule(manager, ruleAnswering("os.date('%Y') and content:match('^c.-y$') and 1"));
    EXPECT_EQ(manager.saveOptionFrom("text", "", "copy"), 1) << "strings, patterns and dates still work";
}

TEST_F(AdvancePrivacyManagerTest, ManyCallsLeaveTheStackAsItWas) {
    AdvancePrivacyManager manager;
    // The global n lasts from call to call, and the trial returns before counting, so the first
    // copy makes it 1. The answers then go round: a string that is no number, a 1, an error. After
    // 10,000 calls n % 3 is 1, with both kinds of failure met thousands of times.
    useRule(manager,
            "n = 0\n"
            "function main(kind, extension, content)\n"
            "  if content == '' then return 0 end\n"
            "  n = n + 1\n"
            "  if n % 3 == 0 then error('every third') end\n"
            "  if n % 3 == 1 then return 'not a number' end\n"
            "  return 1\n"
            "end\n");
    const int height = AdvancePrivacyManagerProbe::stackHeight(manager);
    for (int i = 0; i < 10000; ++i) manager.saveOptionFrom("text", "", "copy");
    EXPECT_EQ(AdvancePrivacyManagerProbe::stackHeight(manager), height);
    EXPECT_EQ(manager.saveOptionFrom("text", "", "copy"), 1);  // call 10,001 is n % 3 == 2
}

TEST_F(AdvancePrivacyManagerTest, DefaultRuleStoresEverythingAndComesBackWhenTheKeyGoes) {
    AdvancePrivacyManager manager;
    const auto defaultText = manager.defaultScript();
    ASSERT_TRUE(defaultText);
    EXPECT_EQ(manager.testScript(*defaultText), std::nullopt);
    EXPECT_EQ(manager.scriptContent(), defaultText);
    EXPECT_EQ(manager.saveOptionFrom("text", "", "password 123"), 0);
    EXPECT_EQ(manager.saveOptionFrom("file", "unknow", "/tmp/file"), 0);
    EXPECT_EQ(manager.saveOptionFrom("image", "data", "image data"), 0);

    const std::string dropAll = "function main() return -1 end";
    // The text goes into the settings and into force together. Passing nullopt later removes the
    // key and brings the default rule back in the same manager.
    manager.setScriptContent(dropAll);
    EXPECT_EQ(SettingsStore::shared().value("privacy_script"), platform::SettingValue(dropAll));
    EXPECT_EQ(manager.scriptContent(), dropAll);
    EXPECT_EQ(manager.saveOptionFrom("text", "", "hello"), -1);

    manager.setScriptContent(std::nullopt);
    EXPECT_FALSE(SettingsStore::shared().value("privacy_script"));
    EXPECT_EQ(manager.scriptContent(), defaultText);
    EXPECT_EQ(manager.saveOptionFrom("text", "", "hello"), 0);
}

TEST_F(AdvancePrivacyManagerTest, StoredTextThatFailsItsTrialLoadsTheDefault) {
    // Would answer 1 for every copy if it were loaded, but its main fails the trial call.
    SettingsStore::shared().setValue("privacy_script",
                                     "function main(k, e, c) if c == '' then error('x') end return 1 end");
    AdvancePrivacyManager manager;
    EXPECT_EQ(manager.saveOptionFrom("text", "", "hello"), 0);

    // A user text read at start-up decides from the first copy on.
    SettingsStore::shared().setValue("privacy_script", "function main() return 1 end");
    // A new manager is built because the stored text is read at construction.
    AdvancePrivacyManager next;
    EXPECT_EQ(next.saveOptionFrom("text", "", "hello"), 1);
}

TEST_F(AdvancePrivacyManagerTest, ReportsLuaVersion) { EXPECT_EQ(AdvancePrivacyManager().luaVersion(), "502"); }

TEST_F(AdvancePrivacyManagerTest, CaptureAndReloadOnTwoThreadsShareTheRuleSafely) {
    AdvancePrivacyManager manager;
    useRule(manager, "function main() return 1 end");
    std::atomic<bool> wrong{false};
    std::thread capture([&] {
        for (int i = 0; i < 2000; ++i) {
            const auto verdict = manager.saveOptionFrom("text", "", "copy");
            // Either rule may be in force at this moment, so 1 and 2 are both right. A 0 would
            // mean that a copy met a rule that was missing or only half replaced.
            if (verdict != 1 && verdict != 2) wrong = true;
        }
    });
    // Even rounds load the rule answering 2 and odd ones the rule answering 1, so the rule in
    // force changes while the other thread asks.
    for (int i = 0; i < 200; ++i)
        manager.setScriptContent(i % 2 ? "function main() return 1 end" : "function main() return 2 end");
    capture.join();
    EXPECT_FALSE(wrong);
}

TEST(RuleVerdict, NumbersAreCutTowardZeroWithin32Bits) {
    // Cutting toward zero turns -0.9 into 0, where rounding down would give -1. The fraction goes
    // before the range counts: 2147483647.9 is above the largest 32-bit number and still gives
    // 2147483647, while 2147483648.0 is out of range and gives 0.
    EXPECT_EQ(verdictFromNumber(-0.9), 0);
    EXPECT_EQ(verdictFromNumber(2147483647.9), 2147483647);
    EXPECT_EQ(verdictFromNumber(-2147483648.5), -2147483647 - 1);
    EXPECT_EQ(verdictFromNumber(2147483648.0), 0);
}

}  // namespace
}  // namespace tessaly
