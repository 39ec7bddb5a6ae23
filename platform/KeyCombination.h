#pragma once

#include <cstdint>

namespace tessaly::platform {

// Modifier bits of a stored key combination. They keep the values the settings have always
// stored; on this desktop Command is Ctrl, Option is Alt and Control is Meta (the Super key).
namespace modifier {
inline constexpr std::uint64_t kShift = 0x20000;
inline constexpr std::uint64_t kControl = 0x40000;   // Meta
inline constexpr std::uint64_t kOption = 0x80000;    // Alt
inline constexpr std::uint64_t kCommand = 0x100000;  // Ctrl
// The four bits a binding is made of; every other bit (Caps Lock, the numeric pad...) is ignored.
inline constexpr std::uint64_t kBindingMask = kShift | kControl | kOption | kCommand;
}  // namespace modifier

// A key combination: a key code of the stored key table (see KeyTable.h) and a modifier mask.
// Two combinations are equal when both parts are equal.
struct KeyCombination {
    std::int64_t keyCode = -1;
    std::uint64_t modifierFlags = 0;
    bool operator==(const KeyCombination&) const = default;
};

}  // namespace tessaly::platform
