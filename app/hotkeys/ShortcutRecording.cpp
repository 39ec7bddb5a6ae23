#include "app/hotkeys/ShortcutRecording.h"

#include "platform/KeyTable.h"

namespace tessaly {

namespace {

// X keycodes (evdev + 8) of the keys that steer a recorder, and of the modifier and lock keys,
// which wait for the key they modify.
constexpr unsigned kEscape = 9;
constexpr unsigned kBackspace = 22;
constexpr unsigned kDelete = 119;
constexpr unsigned kModifierKeys[] = {
    37,  105,                           // Control
    50,  62,                            // Shift
    64,  108,                           // Alt, AltGr
    133, 134,                           // Super
    66,  77,  78,                       // Caps Lock, Num Lock, Scroll Lock
    135,                                // Menu
    92,  203, 204, 205, 206, 207, 208,  // ISO level shifts and other virtual modifiers
};

}  // namespace

RecordingResult judgeRecordedKey(unsigned xKeycode, std::uint64_t modifierFlags,
                                 const std::optional<platform::KeyCombination>& otherCombination) {
    const std::uint64_t modifiers = platform::bindingModifiers(modifierFlags);
    for (unsigned key : kModifierKeys)
        if (key == xKeycode) return {RecordingVerdict::Ignore, {}};
    if (modifiers == 0) {
        if (xKeycode == kEscape) return {RecordingVerdict::Cancel, {}};
        if (xKeycode == kBackspace || xKeycode == kDelete) return {RecordingVerdict::Clear, {}};
    }
    const auto keyCode = platform::keyCodeForXKeycode(xKeycode);
    if (!keyCode) return {RecordingVerdict::UnmappedKey, {-1, modifiers}};
    const platform::KeyCombination combination{*keyCode, modifiers};
    if (!platform::hasCommandKeyModifier(modifiers)) return {RecordingVerdict::NeedsModifier, combination};
    if (otherCombination && *otherCombination == combination) return {RecordingVerdict::TakenByOther, combination};
    return {RecordingVerdict::Record, combination};
}

}  // namespace tessaly
