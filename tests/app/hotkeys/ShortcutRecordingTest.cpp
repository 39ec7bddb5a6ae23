/*
 * Feeds one table of key presses to judgeRecordedKey and compares the verdict, plus the
 * combination where it matters. Input is an X keycode with a modifier mask, while the result uses
 * another key numbering, so 45 comes back as 0x28. A last call without a second hot key shows that
 * a clash depends on the third argument alone.
 */
#include "app/hotkeys/ShortcutRecording.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using platform::KeyCombination;
namespace modifier = platform::modifier;

TEST(ShortcutRecordingTest, KeyPressesAsATable) {
    // Ctrl is kCommand here and Super is kControl, so the row "Meta+F5" carries kControl.
    constexpr std::uint64_t ctrlAlt = modifier::kCommand | modifier::kOption;
    constexpr std::uint64_t capsLock = 0x10000;
    // Keycode 55 translates to 9, so 55 with ctrlAlt collides with this combination, while the
    // same key with Shift added does not.
    const KeyCombination mainCombination{9, ctrlAlt};
    const struct {
        const char* what;
        unsigned xKeycode;
        std::uint64_t modifiers;
        RecordingVerdict verdict;
        KeyCombination combination;
    } cases[] = {
        {"Ctrl+Alt+K", 45, ctrlAlt, RecordingVerdict::Record, {0x28, ctrlAlt}},
        {"Meta+F5", 71, modifier::kControl, RecordingVerdict::Record, {0x60, modifier::kControl}},
        {"Caps Lock is not part of it", 45, ctrlAlt | capsLock, RecordingVerdict::Record, {0x28, ctrlAlt}},
        {"Ctrl+Alt+Shift+V is not the other's",
         55,
         ctrlAlt | modifier::kShift,
         RecordingVerdict::Record,
         {9, ctrlAlt | modifier::kShift}},
        {"Ctrl+Esc records", 9, modifier::kCommand, RecordingVerdict::Record, {0x35, modifier::kCommand}},
        {"the other hot key's combination", 55, ctrlAlt, RecordingVerdict::TakenByOther, mainCombination},
        {"Shift alone", 45, modifier::kShift, RecordingVerdict::NeedsModifier, {0x28, modifier::kShift}},
        {"no modifier", 45, 0, RecordingVerdict::NeedsModifier, {0x28, 0}},
        {"a key outside the table", 180, ctrlAlt, RecordingVerdict::UnmappedKey, {-1, ctrlAlt}},
        {"Control on its own", 37, modifier::kCommand, RecordingVerdict::Ignore, {}},
        {"Super on its own", 133, modifier::kControl, RecordingVerdict::Ignore, {}},
        {"Num Lock", 77, 0, RecordingVerdict::Ignore, {}},
        {"Escape", 9, 0, RecordingVerdict::Cancel, {}},
        {"Backspace", 22, 0, RecordingVerdict::Clear, {}},
        {"Delete", 119, capsLock, RecordingVerdict::Clear, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordingResult result = judgeRecordedKey(c.xKeycode, c.modifiers, mainCombination);
        EXPECT_EQ(result.verdict, c.verdict);
        // For these three verdicts the {} in the row is a filler and is not compared. Refused
        // presses are compared, the unmapped key coming back as -1.
        if (c.verdict != RecordingVerdict::Ignore && c.verdict != RecordingVerdict::Cancel &&
            c.verdict != RecordingVerdict::Clear) {
            EXPECT_EQ(result.combination, c.combination);
        }
    }
    EXPECT_EQ(judgeRecordedKey(55, ctrlAlt, std::nullopt).verdict, RecordingVerdict::Record)
        << "the other name has no hot key";
}

}  // namespace
}  // namespace tessaly
