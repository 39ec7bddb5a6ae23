#pragma once

#include <cstdint>

struct xcb_connection_t;

namespace tessaly::platform {

// The X modifier bits the current keymap gives Alt, Super (Qt's and our Meta) and Num Lock.
struct X11ModifierMasks {
    std::uint16_t alt = 1 << 3;      // Mod1
    std::uint16_t meta = 1 << 6;     // Mod4
    std::uint16_t numLock = 1 << 4;  // Mod2
    bool operator==(const X11ModifierMasks&) const = default;
};

// Reads the modifier mapping; a modifier whose key is not mapped keeps the usual bit.
X11ModifierMasks readModifierMasks(xcb_connection_t* connection);

// The X modifiers of a stored mask: Command = Control, Option = Alt, Control = Super.
std::uint16_t xModifiersFor(std::uint64_t modifierFlags, const X11ModifierMasks& masks);

}  // namespace tessaly::platform
