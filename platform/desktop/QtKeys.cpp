/*
 * Translates stored key codes and modifier masks to Qt's keys and back for the masks. A key code
 * is first looked up in the key table, and the label found there, not the code, selects the Qt
 * key. The keypad flag travels with the key internally; keySequenceFor uses it, while
 * qtKeyForKeyCode drops it. A code or label without a match gives an empty result all the way up.
 */
#include "platform/desktop/QtKeys.h"

#include "platform/KeyTable.h"

#include <string_view>

namespace tessaly::platform {

namespace {

// Qt uses the same key value for "5" on the main block and on the keypad; only the flag tells them
// apart.
struct QtKey {
    Qt::Key key;
    bool keypad;
};

std::optional<QtKey> qtKeyForLabel(std::string_view label) {
    if (label.size() == 1) {
        const char c = label[0];
        // Qt's letter values are consecutive, as are its digits: "C" is Key_A + 2, which is Key_C.
        if (c >= 'A' && c <= 'Z') return QtKey{static_cast<Qt::Key>(Qt::Key_A + (c - 'A')), false};
        if (c >= '0' && c <= '9') return QtKey{static_cast<Qt::Key>(Qt::Key_0 + (c - '0')), false};
        switch (c) {
        case '=': return QtKey{Qt::Key_Equal, false};
        case '-': return QtKey{Qt::Key_Minus, false};
        case '[': return QtKey{Qt::Key_BracketLeft, false};
        case ']': return QtKey{Qt::Key_BracketRight, false};
        case '\'': return QtKey{Qt::Key_Apostrophe, false};
        case ';': return QtKey{Qt::Key_Semicolon, false};
        case '\\': return QtKey{Qt::Key_Backslash, false};
        case ',': return QtKey{Qt::Key_Comma, false};
        case '/': return QtKey{Qt::Key_Slash, false};
        case '.': return QtKey{Qt::Key_Period, false};
        case '`': return QtKey{Qt::Key_QuoteLeft, false};
        case '<': return QtKey{Qt::Key_Less, false};
        default: return std::nullopt;
        }
    }
    // The single letter "F" was dealt with above, so this sees only function keys. "F12"
    // accumulates 1, then 12, and gives Key_F1 + 11. Characters after the first digit are not
    // checked, so the labels must be well formed.
    if (label.size() >= 2 && label[0] == 'F' && label[1] >= '1' && label[1] <= '9') {
        int number = 0;
        for (char c : label.substr(1)) number = number * 10 + (c - '0');
        return QtKey{static_cast<Qt::Key>(Qt::Key_F1 + number - 1), false};
    }
    if (label.starts_with("Num ")) {
        const auto rest = label.substr(4);
        // Tested by name because the main block's key is labelled "Return", so the recursive
        // lookup would not find "Enter".
        if (rest == "Enter") return QtKey{Qt::Key_Enter, true};
        // The rest is looked up as a main-block label and then marked as keypad: "Num 5" gives
        // Key_5 with the flag. "*" and "+" are no main-block labels, so they come back empty and
        // are matched below.
        if (auto inner = qtKeyForLabel(rest)) return QtKey{inner->key, true};
        if (rest == "*") return QtKey{Qt::Key_Asterisk, true};
        if (rest == "+") return QtKey{Qt::Key_Plus, true};
        return std::nullopt;
    }
    static constexpr std::pair<std::string_view, Qt::Key> kNamed[] = {
        {"Return", Qt::Key_Return},   {"Tab", Qt::Key_Tab},
        {"Space", Qt::Key_Space},     {"Backspace", Qt::Key_Backspace},
        {"Esc", Qt::Key_Escape},      {"Ins", Qt::Key_Insert},
        {"Home", Qt::Key_Home},       {"PgUp", Qt::Key_PageUp},
        {"Del", Qt::Key_Delete},      {"End", Qt::Key_End},
        {"PgDown", Qt::Key_PageDown}, {"Left", Qt::Key_Left},
        {"Right", Qt::Key_Right},     {"Down", Qt::Key_Down},
        {"Up", Qt::Key_Up},
    };
    for (const auto& [name, key] : kNamed)
        if (name == label) return QtKey{key, false};
    return std::nullopt;
}

std::optional<QtKey> qtKeyFor(std::int64_t keyCode) {
    const auto entry = entryForKeyCode(keyCode);
    if (!entry) return std::nullopt;
    return qtKeyForLabel(entry->label);
}

}  // namespace

std::optional<Qt::Key> qtKeyForKeyCode(std::int64_t keyCode) {
    const auto key = qtKeyFor(keyCode);
    if (!key) return std::nullopt;
    return key->key;
}

// The names cross over: kCommand becomes ControlModifier, while kControl becomes MetaModifier.
// modifierFlagsFor has to mirror this table, or a mask would change on a round trip. Other bits
// are ignored.
Qt::KeyboardModifiers qtModifiersFor(std::uint64_t flags) {
    Qt::KeyboardModifiers modifiers;
    if (flags & modifier::kShift) modifiers |= Qt::ShiftModifier;
    if (flags & modifier::kCommand) modifiers |= Qt::ControlModifier;
    if (flags & modifier::kOption) modifiers |= Qt::AltModifier;
    if (flags & modifier::kControl) modifiers |= Qt::MetaModifier;
    return modifiers;
}

// Qt's KeypadModifier has no counterpart here and is dropped.
std::uint64_t modifierFlagsFor(Qt::KeyboardModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= modifier::kShift;
    if (modifiers & Qt::ControlModifier) flags |= modifier::kCommand;
    if (modifiers & Qt::AltModifier) flags |= modifier::kOption;
    if (modifiers & Qt::MetaModifier) flags |= modifier::kControl;
    return flags;
}

QKeySequence keySequenceFor(const KeyCombination& combination) {
    const auto key = qtKeyFor(combination.keyCode);
    // An unknown key gives an empty sequence even when modifiers are set, never a sequence of
    // modifiers alone.
    if (!key) return {};
    Qt::KeyboardModifiers modifiers = qtModifiersFor(combination.modifierFlags);
    if (key->keypad) modifiers |= Qt::KeypadModifier;
    return QKeySequence(QKeyCombination(modifiers, key->key));
}

}  // namespace tessaly::platform
