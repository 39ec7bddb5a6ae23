/*
 * Checks which hot keys a ShortcutManager registers, stores and runs, with settings kept in
 * memory, a registry that records its calls and a main queue drained by hand. A press goes from
 * the registry to the manager, which runs the search action at once and queues the menu action.
 * Building another manager over the same settings plays the part of an app restart. The registry
 * outlives the manager, so its records must be cleared before a restart whose registrations are
 * compared.
 */
#include "app/hotkeys/Shortcut.h"
#include "app/hotkeys/ShortcutManager.h"
#include "platform/Queues.h"
#include "platform/memory/MemorySettingsStore.h"
#include "platform/memory/RecordingHotKeyRegistry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using platform::KeyCombination;
using platform::SettingValue;
namespace modifier = platform::modifier;

constexpr std::uint64_t kCtrlAlt = modifier::kCommand | modifier::kOption;
// 0x120000 is 1179648 in decimal, the mask the stored records and the legacy cases below spell
// out.
constexpr std::uint64_t kShiftCommand = 0x120000;
// A KeyCombination takes the key code first, while a Shortcut takes the modifier flags first; both
// are plain numbers, so a swap is easy to miss.
constexpr KeyCombination kMainDefault{9, kCtrlAlt};
constexpr KeyCombination kSearchDefault{44, kCtrlAlt};

// Shortcuts are stored as bytes holding JSON. The same JSON stored as text is ignored, which the
// last stored-state case checks.
SettingValue data(const std::string& text) { return toBytes(text); }

class ShortcutManagerTest : public ::testing::Test {
protected:
    // Acts as a launch of the app: emplace destroys the previous manager before it builds the
    // next, so a later manager knows just what the settings hold.
    ShortcutManager& start() {
        manager_.emplace(settings_, registry_, queue_,
                         ShortcutManager::Actions{[this] { ++menus_; }, [this] { ++panels_; }});
        manager_->start();
        return *manager_;
    }
    // What the registry would do on a press, followed by the main queue.
    void press(const KeyCombination& combination) {
        registry_.press(combination);
        queue_.drain();
    }
    std::vector<KeyCombination> registered() const {
        std::vector<KeyCombination> combinations;
        for (const auto& r : registry_.registrations) combinations.push_back(r.combination);
        return combinations;
    }
    // A missing key and a value that is not bytes both give nullopt; compare settings_.value
    // directly where that difference matters.
    std::optional<Shortcut> stored(const std::string& key) const {
        const auto value = settings_.value(key);
        if (!value || !value->is<Bytes>()) return std::nullopt;
        return decodeShortcut(*value->get<Bytes>());
    }

    // The manager is built over these three objects, so they are declared before it and destroyed
    // after it.
    platform::MemorySettingsStore settings_;
    platform::RecordingHotKeyRegistry registry_;
    platform::ManualMainQueue queue_;
    std::optional<ShortcutManager> manager_;
    int menus_ = 0;
    int panels_ = 0;
};

TEST_F(ShortcutManagerTest, StoredStatesGiveTheCombinationAndTheRegistration) {
    const struct {
        const char* what;
        std::optional<SettingValue> stored;  // under "shortcut_main"
        // Empty means switched off, which differs from a missing or malformed record: those fall
        // back to the default. Any negative key code here means off, but 0 is a real key, so a
        // test for zero would lose the A key.
        std::optional<KeyCombination> main;
    } cases[] = {
        {"absent", std::nullopt, kMainDefault},
        {"off record", data(R"({"modifier":256,"keyCode":-8192})"), std::nullopt},
        {"another negative key code", data(R"({"modifier":1572864,"keyCode":-1})"), std::nullopt},
        {"a combination", data(R"({"keyCode":11,"modifier":1310720})"), KeyCombination{11, 1310720}},
        {"key code 0 is the A key", data(R"({"modifier":1572864,"keyCode":0})"), KeyCombination{0, 1572864}},
        {"the old default", data(R"({"modifier":1179648,"keyCode":9})"), KeyCombination{9, kShiftCommand}},
        {"extra members are ignored", data(R"({"modifier":1572864,"keyCode":2,"x":1})"), KeyCombination{2, 1572864}},
        {"bad JSON", data(R"({"modifier":1572864,"keyCode":)"), kMainDefault},
        {"not an object", data("[1572864, 9]"), kMainDefault},
        {"missing keyCode", data(R"({"modifier":1572864})"), kMainDefault},
        {"missing modifier", data(R"({"keyCode":11})"), kMainDefault},
        {"negative modifier", data(R"({"modifier":-1,"keyCode":11})"), kMainDefault},
        {"fractional key code", data(R"({"modifier":1572864,"keyCode":11.5})"), kMainDefault},
        {"text instead of data", SettingValue(std::string(R"({"modifier":256,"keyCode":-8192})")), kMainDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings live through the whole loop, so the record of the previous case has to go,
        // above all for the "absent" case.
        settings_.removeValue("shortcut_main");
        if (c.stored) settings_.setValue("shortcut_main", *c.stored);
        registry_.registrations.clear();
        ShortcutManager& manager = start();

        EXPECT_EQ(manager.shortcutForName("main"), c.main);
        EXPECT_EQ(manager.shortcutForName("search"), kSearchDefault);
        // Registration runs main first, then search. When main is off, search is the one entry
        // left.
        std::vector<KeyCombination> expected;
        if (c.main) expected.push_back(*c.main);
        expected.push_back(kSearchDefault);
        EXPECT_EQ(registered(), expected);
        // Reading never rewrites what is stored.
        EXPECT_EQ(settings_.value("shortcut_main"), c.stored);
        // A default is used without being written, so the key stays absent.
        EXPECT_FALSE(settings_.value("shortcut_search").has_value());
    }
    EXPECT_EQ(start().shortcutForName("other"), std::nullopt);
}

TEST_F(ShortcutManagerTest, AMadeManagerRegistersNothingUntilItStartsAndThenOnce) {
    ShortcutManager manager(settings_, registry_, queue_, ShortcutManager::Actions{});
    EXPECT_TRUE(registered().empty());
    manager.start();
    EXPECT_EQ(registered(), (std::vector<KeyCombination>{kMainDefault, kSearchDefault}));
    manager.start();
    EXPECT_EQ(registered(), (std::vector<KeyCombination>{kMainDefault, kSearchDefault}));
}

TEST_F(ShortcutManagerTest, TheLegacyHotKeyMovesOnceWhenBothValuesArePresent) {
    const struct {
        const char* what;
        std::optional<SettingValue> keyCode, modifierFlags;
        std::optional<Shortcut> moved;
        // The old pair is consumed when both values exist, even if one has the wrong type; a lone
        // value is left where it is.
        bool legacyKept;
    } cases[] = {
        {"both integers", SettingValue(9), SettingValue(std::int64_t{1179648}), Shortcut{1179648, 9}, false},
        {"a lone key code", SettingValue(9), std::nullopt, std::nullopt, true},
        {"a lone mask", std::nullopt, SettingValue(std::int64_t{1179648}), std::nullopt, true},
        {"a mask that is text", SettingValue(9), SettingValue("1179648"), std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* key : {"keyCode", "modifierFlags", "shortcut_main"}) settings_.removeValue(key);
        if (c.keyCode) settings_.setValue("keyCode", *c.keyCode);
        if (c.modifierFlags) settings_.setValue("modifierFlags", *c.modifierFlags);
        ShortcutManager& manager = start();

        EXPECT_EQ(stored("shortcut_main"), c.moved);
        EXPECT_EQ(settings_.value("keyCode") == c.keyCode && settings_.value("modifierFlags") == c.modifierFlags,
                  c.legacyKept);
        if (!c.legacyKept) {
            // The comparison above is also false when just one of the two values has changed, so
            // this checks that both are gone.
            EXPECT_TRUE(!settings_.value("keyCode") && !settings_.value("modifierFlags"));
        }
        const KeyCombination expected = c.moved ? KeyCombination{9, kShiftCommand} : kMainDefault;
        EXPECT_EQ(manager.shortcutForName("main"), expected);
    }
}

TEST_F(ShortcutManagerTest, TheMainHotKeyOpensTheMenuFromTheMainQueueAndSearchAtOnce) {
    start();
    // Calls the registry directly, because the fixture's press would drain the queue and hide the
    // delay.
    registry_.press(kMainDefault);
    EXPECT_EQ(menus_, 0) << "the key handler returns before the menu opens";
    EXPECT_EQ(queue_.drain(), 1u);
    EXPECT_EQ(menus_, 1);

    registry_.press(kSearchDefault);
    EXPECT_EQ(panels_, 1);
    EXPECT_EQ(queue_.pending(), 0u);
}

TEST_F(ShortcutManagerTest, ANewCombinationReplacesTheOldOneAndSurvivesARestart) {
    ShortcutManager& manager = start();
    const KeyCombination ctrlShiftF{0x03, modifier::kCommand | modifier::kShift};
    registry_.calls.clear();
    manager.setShortcutWithShortcut(ctrlShiftF, "search");

    // The old combination is released before the new one is claimed. Key 0x03 with mask 0x120000
    // is logged as 3/1179648.
    EXPECT_EQ(registry_.calls, (std::vector<std::string>{"unregister 44/1572864", "register 3/1179648"}));
    EXPECT_EQ(stored("shortcut_search"), (Shortcut{ctrlShiftF.modifierFlags, ctrlShiftF.keyCode}));
    press(kSearchDefault);
    press(ctrlShiftF);
    // Two presses give one panel: the replaced combination no longer does anything.
    EXPECT_EQ(panels_, 1);

    registry_.registrations.clear();
    EXPECT_EQ(start().shortcutForName("search"), ctrlShiftF);
    EXPECT_TRUE(registry_.isRegistered(ctrlShiftF));
}

TEST_F(ShortcutManagerTest, ASwitchedOffHotKeyStaysOffAfterARestart) {
    ShortcutManager& manager = start();
    manager.offShortcut("main");
    // Switching off writes an off record instead of deleting the key, since an absent key would
    // bring the default back at the next start.
    EXPECT_EQ(stored("shortcut_main"), Shortcut::off());
    press(kMainDefault);
    EXPECT_EQ(menus_, 0);

    registry_.registrations.clear();
    EXPECT_EQ(start().shortcutForName("main"), std::nullopt);
    EXPECT_EQ(registered(), std::vector<KeyCombination>{kSearchDefault});

    // Switching a switched-off key off again unregisters nothing.
    registry_.calls.clear();
    manager_->offShortcut("main");
    EXPECT_TRUE(registry_.calls.empty());
}

TEST_F(ShortcutManagerTest, ARefusedCombinationStaysStoredAndOtherNamesRegisterNothing) {
    ShortcutManager& manager = start();
    const KeyCombination taken{0x0B, kCtrlAlt};
    // Makes the registry refuse this combination.
    registry_.taken.push_back(taken);
    manager.setShortcutWithShortcut(taken, "main");
    EXPECT_EQ(manager.shortcutForName("main"), taken);
    // The old combination is given up even though the new one was refused, so main has no working
    // key although its choice is stored.
    EXPECT_FALSE(registry_.isRegistered(kMainDefault));

    registry_.calls.clear();
    manager.setShortcutWithShortcut({0x0C, kCtrlAlt}, "other");
    // The same numbers as in the call above, in Shortcut's order: flags, then key code.
    EXPECT_EQ(stored("shortcut_other"), (Shortcut{kCtrlAlt, 0x0C}));
    EXPECT_TRUE(registry_.calls.empty());
    EXPECT_EQ(manager.shortcutForName("other"), (KeyCombination{0x0C, kCtrlAlt}));
}

}  // namespace
}  // namespace tessaly
