#pragma once

#include "platform/KeyCombination.h"

#include <QKeySequence>
#include <Qt>

#include <cstdint>
#include <optional>

namespace tessaly::platform {

// Qt's side of the key table (KeyTable.h): the Qt key a stored key code types on an ANSI
// keyboard, and the Qt modifiers of a stored mask (Command = Ctrl, Option = Alt, Control = Meta).
std::optional<Qt::Key> qtKeyForKeyCode(std::int64_t keyCode);
Qt::KeyboardModifiers qtModifiersFor(std::uint64_t modifierFlags);
std::uint64_t modifierFlagsFor(Qt::KeyboardModifiers modifiers);

// The key sequence to draw for a combination (menus, recorders); empty for a key not in the table.
QKeySequence keySequenceFor(const KeyCombination& combination);

}  // namespace tessaly::platform
