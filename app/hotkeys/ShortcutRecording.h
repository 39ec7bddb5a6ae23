#pragma once

#include "platform/KeyCombination.h"

#include <cstdint>
#include <optional>

namespace tessaly {

// What a shortcut recorder does with one key press while it records.
enum class RecordingVerdict {
    Record,         // the combination becomes the recorder's value
    Cancel,         // Escape without modifiers: stop recording, keep the value
    Clear,          // Backspace or Delete without modifiers: the value becomes none
    Ignore,         // a modifier or lock key on its own: keep recording
    UnmappedKey,    // a key outside the key table: refused
    NeedsModifier,  // no Ctrl, Alt or Meta: refused
    TakenByOther,   // the other hot key's combination: refused
};

struct RecordingResult {
    RecordingVerdict verdict;
    platform::KeyCombination combination;  // meaningful for Record and the refusals
};

// Judges a key press by its X keycode (QKeyEvent::nativeScanCode()) and its modifier mask.
// `otherCombination` is the combination of the other hot-key name, which may not be reused.
RecordingResult judgeRecordedKey(unsigned xKeycode, std::uint64_t modifierFlags,
                                 const std::optional<platform::KeyCombination>& otherCombination);

}  // namespace tessaly
