/*
 * Covers the way of a key from Qt to a panel action, one step per group of tests. keyPressFor
 * turns a scan code, Qt key and Qt modifiers into a KeyPress or nothing; routeKey picks from
 * focus, controllers, state and press where a key goes; KeyMan looks a press up among its bindings
 * and runs the match. The steps are called separately with hand-made input, so no window or event
 * loop is needed. Most tests are tables whose rows are a case each.
 */
#include "platform/KeyCombination.h"
#include "platform/KeyTable.h"
#include "search/KeyMan.h"
#include "search/KeyRouting.h"

#include <gtest/gtest.h>

#include <Qt>

#include <memory>
#include <string>
#include <vector>

namespace tessaly::search {
namespace {

using platform::modifier::kCommand;
using platform::modifier::kShift;
// Mixed into the flags to show that matching and routing ignore it; translated presses are checked
// to come without it.
constexpr std::uint64_t kCapsLock = 0x10000;

TEST(KeyManTest, BindingsMatchByExactModifiersInOrder) {
    KeyMan keys;
    std::vector<std::string> ran;
    keys.addKey(0, key::kEscape, [&](const KeyPress*) {
        ran.push_back("plain");
        return true;
    });
    keys.addKey(kCommand, key::kY, [&](const KeyPress*) {
        ran.push_back("first");
        return true;
    });
    keys.addKey(kCommand, key::kY, [&](const KeyPress*) {
        ran.push_back("second");
        return true;
    });
    // Answers false on purpose: handleKey must pass on the answer of the binding it ran, not
    // merely report that one matched.
    keys.addKey(kShift | kCommand, key::kF, [&](const KeyPress*) {
        ran.push_back("shift-cmd");
        return false;
    });

    // The result and the list of functions run are both needed: Ctrl+F without Shift and
    // Shift+Ctrl+F both give false, but the second did run its binding.
    struct Case {
        KeyPress press;
        bool handled;
        std::vector<std::string> ran;
    } cases[] = {
        {{key::kEscape, 0}, true, {"plain"}},
        {{key::kEscape, kShift}, false, {}},                   // Shift-Escape: nothing
        {{key::kEscape, kCapsLock}, true, {"plain"}},          // Caps Lock never takes part
        {{key::kEscape, kNumericPadFlag}, true, {"plain"}},    // nor the keypad bit
        {{key::kY, kCommand}, true, {"first"}},                // the first of two wins
        {{key::kF, kShift | kCommand}, false, {"shift-cmd"}},  // its answer is the answer
        {{key::kF, kCommand}, false, {}},
        {{key::kZ, 0}, false, {}},  // no list for the key
    };
    // The bindings all append to the same vector, so it is emptied before each press; otherwise a
    // case would see the runs of the ones before it.
    for (const auto& c : cases) {
        ran.clear();
        EXPECT_EQ(keys.handleKey(c.press), c.handled) << c.press.keyCode << " " << c.press.modifierFlags;
        EXPECT_EQ(ran, c.ran) << c.press.keyCode << " " << c.press.modifierFlags;
    }
}

TEST(KeyManTest, AbsentFunctionStopsTheSearchAndDisabledSwallowsEverything) {
    KeyMan keys;
    bool later = false;
    // This empty function is the first match for Tab, so the search ends here with false and the
    // next binding is not tried.
    keys.addKey(0, key::kTab, nullptr);
    // The assignment is also the return value: had this run, it would show both in later and in a
    // true answer.
    keys.addKey(0, key::kTab, [&](const KeyPress*) { return later = true; });
    EXPECT_FALSE(keys.handleKey({key::kTab, 0}));
    EXPECT_FALSE(later);

    // While disabled, handleKey answers true even for Ctrl+Z, which has no binding, and runs
    // nothing. The caller thus takes the key as dealt with.
    keys.disabled = true;
    EXPECT_TRUE(keys.handleKey({key::kTab, 0}));
    EXPECT_TRUE(keys.handleKey({key::kZ, kCommand}));
    EXPECT_FALSE(later);
}

TEST(KeyManTest, ABindingToAReleasedControllerAnswersFalse) {
    struct Controller {
        bool escape() { return true; }
    };
    auto controller = std::make_shared<Controller>();
    KeyMan keys;
    // The binding holds the controller weakly, so it does not keep it alive. lock() gives a shared
    // pointer that lasts through the call, or null after the reset below, which makes the answer
    // false. A strong capture would keep the second press answering true.
    keys.addKey(0, key::kEscape, [weak = std::weak_ptr<Controller>(controller)](const KeyPress*) {
        const auto alive = weak.lock();
        return alive && alive->escape();
    });
    EXPECT_TRUE(keys.handleKey({key::kEscape, 0}));
    controller.reset();
    EXPECT_FALSE(keys.handleKey({key::kEscape, 0}));
}

TEST(KeyTranslationTest, QtKeyPressesBecomePanelKeys) {
    // The result is dereferenced unchecked, so pass only key codes that have an X keycode, as kY
    // does.
    const auto xKeycodeOf = [](std::uint16_t code) { return *platform::xKeycodeForKeyCode(code); };
    // A scan code of 0 leaves the choice to the Qt key; a known one wins over it, so the keycode
    // of Y with Key_Z still gives kY. Modifiers change names on the way: Ctrl becomes kCommand,
    // Alt kOption and Meta kControl.
    struct Case {
        const char* name;
        unsigned scanCode;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        std::optional<KeyPress> expected;
    } cases[] = {
        {"X keycode of Y with Ctrl", xKeycodeOf(key::kY), Qt::Key_Y, Qt::ControlModifier, KeyPress{key::kY, kCommand}},
        {"X keycode wins over the Qt key", xKeycodeOf(key::kY), Qt::Key_Z, Qt::NoModifier, KeyPress{key::kY, 0}},
        {"synthetic letter by Qt key", 0, Qt::Key_A, Qt::ShiftModifier, KeyPress{0, kShift}},
        {"synthetic Escape", 0, Qt::Key_Escape, Qt::NoModifier, KeyPress{key::kEscape, 0}},
        {"synthetic Down", 0, Qt::Key_Down, Qt::KeypadModifier, KeyPress{key::kDown, kNumericPadFlag}},
        {"Backtab is Shift+Tab", 0, Qt::Key_Backtab, Qt::NoModifier, KeyPress{key::kTab, kShift}},
        {"Alt and Meta", 0, Qt::Key_F, Qt::AltModifier | Qt::MetaModifier,
         KeyPress{key::kF, platform::modifier::kOption | platform::modifier::kControl}},
        {"a key outside the table", 0, Qt::Key_MediaPlay, Qt::NoModifier, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto press = keyPressFor(c.scanCode, c.qtKey, static_cast<unsigned>(c.modifiers.toInt()));
        // Must come before the dereferences below; after it, an empty press means that an empty
        // one was expected too.
        ASSERT_EQ(press.has_value(), c.expected.has_value()) << c.name;
        if (!press) continue;
        EXPECT_EQ(press->keyCode, c.expected->keyCode) << c.name;
        EXPECT_EQ(press->modifierFlags, c.expected->modifierFlags) << c.name;
        EXPECT_EQ(press->modifierFlags & kCapsLock, 0u) << c.name;
    }
}

TEST(KeyRoutingTest, TheRouteFollowsFocusTopControllerStateCodeAndModifiers) {
    using S = ControlState;
    // The booleans of the input are, in order: the field has the focus, there is a key controller,
    // and no overlay lies above it. Key code 0 is the letter A, not a missing key.
    struct Case {
        const char* name;
        KeyRoutingInput input;
        KeyRoute route;
    } cases[] = {
        {"the field has the focus", {true, true, true, S::select, {0, 0}}, KeyRoute::Normal},
        {"no key controller", {false, false, false, S::select, {0, 0}}, KeyRoute::Normal},
        {"a letter in select", {false, true, true, S::select, {0, 0}}, KeyRoute::TypeToSearch},
        {"Shift+letter in select", {false, true, true, S::select, {0, kShift}}, KeyRoute::TypeToSearch},
        {"Caps Lock letter in select", {false, true, true, S::select, {0, kCapsLock}}, KeyRoute::TypeToSearch},
        {"Return in select", {false, true, true, S::select, {key::kReturn, 0}}, KeyRoute::TypeToSearch},
        {"Ctrl+letter in select", {false, true, true, S::select, {key::kY, kCommand}}, KeyRoute::Table},
        {"Tab in select", {false, true, true, S::select, {key::kTab, 0}}, KeyRoute::Table},
        {"Escape in select", {false, true, true, S::select, {key::kEscape, 0}}, KeyRoute::Table},
        {"a letter in input without the field", {false, true, true, S::input, {0, 0}}, KeyRoute::Table},
        {"a letter under an overlay", {false, true, false, S::select, {0, 0}}, KeyRoute::Table},
    };
    for (const auto& c : cases) EXPECT_EQ(routeKey(c.input), c.route) << c.name;
}

}  // namespace
}  // namespace tessaly::search
