#pragma once

#include <vector>

struct _XDisplay;

namespace tessaly::platform {

// The key codes of the modifier keys (Shift, Ctrl, Alt, Super, AltGr…) that are down now, from
// the server's key map. Lock keys (Caps Lock, Num Lock, Scroll Lock) are left out: lifting them
// would change nothing, and pressing them again would toggle their lock.
std::vector<unsigned> heldModifierKeys(_XDisplay* display);

// Lifts the held modifier keys for the life of the object and presses them again at its end, so
// that a synthetic keystroke reaches its window with only its own modifiers while the keyboard
// afterwards is as the user's fingers have it.
class ModifiersLifted {
public:
    explicit ModifiersLifted(_XDisplay* display);
    ~ModifiersLifted();
    ModifiersLifted(const ModifiersLifted&) = delete;
    ModifiersLifted& operator=(const ModifiersLifted&) = delete;

private:
    _XDisplay* display_;
    std::vector<unsigned> lifted_;
};

}  // namespace tessaly::platform
