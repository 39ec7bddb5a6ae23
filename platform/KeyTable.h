#pragma once

#include "platform/KeyCombination.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessaly::platform {

// The one table between our stored key codes (the virtual key codes of the original keyboard,
// named by the key's place on an ANSI keyboard) and the keys of this desktop: the Linux input
// (evdev) code of the key at the same place, hence its X keycode (evdev + 8), and the label
// shown to users. Keys are physical places, so a binding stays on the same key under any
// layout. Modifier and lock keys are not in the table: they never make a binding's key.
struct KeyEntry {
    std::int64_t keyCode;    // stored key code
    unsigned evdevCode;      // Linux input event code
    std::string_view label;  // "V", "/", "F5", "Space"...
};

std::span<const KeyEntry> keyTable();

std::optional<KeyEntry> entryForKeyCode(std::int64_t keyCode);
std::optional<unsigned> xKeycodeForKeyCode(std::int64_t keyCode);
std::optional<std::int64_t> keyCodeForXKeycode(unsigned xKeycode);

// The binding bits of a mask (Shift, Control, Option, Command).
inline std::uint64_t bindingModifiers(std::uint64_t flags) { return flags & modifier::kBindingMask; }

// True when the mask holds Command, Option or Control (Ctrl, Alt or Meta): a global hot key
// needs one of them, Shift alone would take a key from typing.
inline bool hasCommandKeyModifier(std::uint64_t flags) {
    return (flags & (modifier::kCommand | modifier::kOption | modifier::kControl)) != 0;
}

// Labels as users read them on this desktop: "Ctrl+Alt+" for Command+Option, in the order
// Meta, Ctrl, Alt, Shift; "Ctrl+Alt+V" for a combination; empty for a key not in the table.
std::string modifierLabel(std::uint64_t flags);
std::string combinationLabel(const KeyCombination& combination);

}  // namespace tessaly::platform
