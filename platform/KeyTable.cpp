/*
 * Translates between stored key codes, X keycodes and the text shown for a key combination.
 * Everything rests on one constant table that is searched from the start in either direction: by
 * stored code for labels and X keycodes, by input code for the way back. A key without a row gives
 * an empty result rather than an error, and callers have to handle that. There is no mutable
 * state, so the functions can be called from any thread.
 */
#include "platform/KeyTable.h"

#include <algorithm>
#include <array>

namespace tessaly::platform {

namespace {

// Stored key code, Linux input code, label. The stored codes name places on an ANSI keyboard;
// the Linux codes are the keys at the same places on a PC keyboard.
constexpr std::array kKeys = {
    KeyEntry{0x00, 30, "A"},         KeyEntry{0x01, 31, "S"},         KeyEntry{0x02, 32, "D"},
    KeyEntry{0x03, 33, "F"},         KeyEntry{0x04, 35, "H"},         KeyEntry{0x05, 34, "G"},
    KeyEntry{0x06, 44, "Z"},         KeyEntry{0x07, 45, "X"},         KeyEntry{0x08, 46, "C"},
    KeyEntry{0x09, 47, "V"},         KeyEntry{0x0A, 86, "<"},         KeyEntry{0x0B, 48, "B"},
    KeyEntry{0x0C, 16, "Q"},         KeyEntry{0x0D, 17, "W"},         KeyEntry{0x0E, 18, "E"},
    KeyEntry{0x0F, 19, "R"},         KeyEntry{0x10, 21, "Y"},         KeyEntry{0x11, 20, "T"},
    KeyEntry{0x12, 2, "1"},          KeyEntry{0x13, 3, "2"},          KeyEntry{0x14, 4, "3"},
    KeyEntry{0x15, 5, "4"},          KeyEntry{0x16, 7, "6"},          KeyEntry{0x17, 6, "5"},
    KeyEntry{0x18, 13, "="},         KeyEntry{0x19, 10, "9"},         KeyEntry{0x1A, 8, "7"},
    KeyEntry{0x1B, 12, "-"},         KeyEntry{0x1C, 9, "8"},          KeyEntry{0x1D, 11, "0"},
    KeyEntry{0x1E, 27, "]"},         KeyEntry{0x1F, 24, "O"},         KeyEntry{0x20, 22, "U"},
    KeyEntry{0x21, 26, "["},         KeyEntry{0x22, 23, "I"},         KeyEntry{0x23, 25, "P"},
    KeyEntry{0x24, 28, "Return"},    KeyEntry{0x25, 38, "L"},         KeyEntry{0x26, 36, "J"},
    KeyEntry{0x27, 40, "'"},         KeyEntry{0x28, 37, "K"},         KeyEntry{0x29, 39, ";"},
    KeyEntry{0x2A, 43, "\\"},        KeyEntry{0x2B, 51, ","},         KeyEntry{0x2C, 53, "/"},
    KeyEntry{0x2D, 49, "N"},         KeyEntry{0x2E, 50, "M"},         KeyEntry{0x2F, 52, "."},
    KeyEntry{0x30, 15, "Tab"},       KeyEntry{0x31, 57, "Space"},     KeyEntry{0x32, 41, "`"},
    KeyEntry{0x33, 14, "Backspace"}, KeyEntry{0x35, 1, "Esc"},        KeyEntry{0x40, 187, "F17"},
    KeyEntry{0x41, 83, "Num ."},     KeyEntry{0x43, 55, "Num *"},     KeyEntry{0x45, 78, "Num +"},
    KeyEntry{0x4B, 98, "Num /"},     KeyEntry{0x4C, 96, "Num Enter"}, KeyEntry{0x4E, 74, "Num -"},
    KeyEntry{0x4F, 188, "F18"},      KeyEntry{0x50, 189, "F19"},      KeyEntry{0x51, 117, "Num ="},
    KeyEntry{0x52, 82, "Num 0"},     KeyEntry{0x53, 79, "Num 1"},     KeyEntry{0x54, 80, "Num 2"},
    KeyEntry{0x55, 81, "Num 3"},     KeyEntry{0x56, 75, "Num 4"},     KeyEntry{0x57, 76, "Num 5"},
    KeyEntry{0x58, 77, "Num 6"},     KeyEntry{0x59, 71, "Num 7"},     KeyEntry{0x5A, 190, "F20"},
    KeyEntry{0x5B, 72, "Num 8"},     KeyEntry{0x5C, 73, "Num 9"},     KeyEntry{0x60, 63, "F5"},
    KeyEntry{0x61, 64, "F6"},        KeyEntry{0x62, 65, "F7"},        KeyEntry{0x63, 61, "F3"},
    KeyEntry{0x64, 66, "F8"},        KeyEntry{0x65, 67, "F9"},        KeyEntry{0x67, 87, "F11"},
    KeyEntry{0x69, 183, "F13"},      KeyEntry{0x6A, 186, "F16"},      KeyEntry{0x6B, 184, "F14"},
    KeyEntry{0x6D, 68, "F10"},       KeyEntry{0x6F, 88, "F12"},       KeyEntry{0x71, 185, "F15"},
    KeyEntry{0x72, 110, "Ins"},      KeyEntry{0x73, 102, "Home"},     KeyEntry{0x74, 104, "PgUp"},
    KeyEntry{0x75, 111, "Del"},      KeyEntry{0x76, 62, "F4"},        KeyEntry{0x77, 107, "End"},
    KeyEntry{0x78, 60, "F2"},        KeyEntry{0x79, 109, "PgDown"},   KeyEntry{0x7A, 59, "F1"},
    KeyEntry{0x7B, 105, "Left"},     KeyEntry{0x7C, 106, "Right"},    KeyEntry{0x7D, 108, "Down"},
    KeyEntry{0x7E, 103, "Up"},
};

// X keycodes are the Linux input codes moved up by 8: V has input code 47 and so X keycode 55.
constexpr unsigned kXKeycodeOffset = 8;

}  // namespace

// A view of the constant table, not a copy; it stays valid for the whole run.
std::span<const KeyEntry> keyTable() { return kKeys; }

// The stored codes have gaps (no row for 0x34, for instance), so a code is not an index into the
// table and has to be searched for. Code 0 is a real key, A; the "no key" default of
// KeyCombination is -1, which matches no row and gives std::nullopt. The returned copy's label
// points at a string literal, so it may be kept.
std::optional<KeyEntry> entryForKeyCode(std::int64_t keyCode) {
    const auto found =
        std::find_if(kKeys.begin(), kKeys.end(), [&](const KeyEntry& e) { return e.keyCode == keyCode; });
    if (found == kKeys.end()) return std::nullopt;
    return *found;
}

std::optional<unsigned> xKeycodeForKeyCode(std::int64_t keyCode) {
    const auto entry = entryForKeyCode(keyCode);
    if (!entry) return std::nullopt;
    return entry->evdevCode + kXKeycodeOffset;
}

std::optional<std::int64_t> keyCodeForXKeycode(unsigned xKeycode) {
    // Both values are unsigned: without this check a keycode of 3 would wrap round to a huge
    // number instead of going below zero.
    if (xKeycode < kXKeycodeOffset) return std::nullopt;
    const unsigned evdev = xKeycode - kXKeycodeOffset;
    // The first match wins, so an input code must stay unique in the table for this to undo
    // xKeycodeForKeyCode. X keycode 55 becomes 47 and finds V, stored code 0x09.
    const auto found =
        std::find_if(kKeys.begin(), kKeys.end(), [&](const KeyEntry& e) { return e.evdevCode == evdev; });
    if (found == kKeys.end()) return std::nullopt;
    return found->keyCode;
}

// Each name brings its own trailing plus, so a key label can be appended directly. Bits outside
// the four tested ones leave no trace, and a mask with none of them gives an empty string.
std::string modifierLabel(std::uint64_t flags) {
    std::string label;
    if (flags & modifier::kControl) label += "Meta+";
    if (flags & modifier::kCommand) label += "Ctrl+";
    if (flags & modifier::kOption) label += "Alt+";
    if (flags & modifier::kShift) label += "Shift+";
    return label;
}

std::string combinationLabel(const KeyCombination& combination) {
    const auto entry = entryForKeyCode(combination.keyCode);
    // Without a key the modifiers are dropped too, so no label ends in a dangling plus.
    if (!entry) return {};
    // For key code 0x09 with flags 0x120000 (Command and Shift) this gives "Ctrl+Shift+V"; with
    // flags 0 it is just "V".
    return modifierLabel(combination.modifierFlags) + std::string(entry->label);
}

}  // namespace tessaly::platform
