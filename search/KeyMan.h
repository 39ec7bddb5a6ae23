#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace tessaly::search {

// A key press as the panel's key tables see it: the stored (virtual) key code and the modifier
// bits of platform/KeyCombination.h, plus the numeric-pad bit for keypad keys.
struct KeyPress {
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
};

inline constexpr std::uint64_t kNumericPadFlag = 0x200000;

using KeyFunction = std::function<bool(const KeyPress*)>;

// One binding: the exact modifiers (Shift, Control, Option, Command) and the key it answers.
struct ComplexKey {
    std::uint64_t modifer = 0;
    std::uint16_t keyCode = 0;
    KeyFunction performFunction;
};

// A controller's key table: per key code, its bindings in the order they were added.
class KeyMan {
public:
    // While set, every key counts as handled and no binding runs.
    bool disabled = false;

    void addKey(std::uint64_t modifiers, std::uint16_t keyCode, KeyFunction function);
    // The first binding whose modifiers equal the press's binding modifiers runs and answers;
    // one without a function answers false. No matching binding: false.
    bool handleKey(const KeyPress& press) const;

private:
    std::map<std::uint16_t, std::vector<ComplexKey>> keyDict_;
};

// Virtual key codes the panel binds.
namespace key {
inline constexpr std::uint16_t kS = 1, kD = 2, kF = 3, kH = 4, kZ = 6, kY = 16, kO = 31, kU = 32, kI = 34, kP = 35,
                               kReturn = 36, kL = 37, kJ = 38, kK = 40, kSlash = 44, kN = 45, kTab = 48, kSpace = 49,
                               kDelete = 51, kEscape = 53, kKeypadEnter = 76, kF1 = 122, kLeft = 123, kRight = 124,
                               kDown = 125, kUp = 126;
// Keys up to this code are the letters, digits, punctuation and Return of the main keyboard.
inline constexpr std::uint16_t kLastTypingKey = 47;
}  // namespace key

}  // namespace tessaly::search
