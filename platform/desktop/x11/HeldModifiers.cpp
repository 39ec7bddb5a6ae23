/*
 * Works out which modifier keys are down by checking the server's modifier mapping against its
 * bitmap of pressed keys, then fakes their release and later press through XTest. The destructor
 * presses exactly the codes the constructor stored, without asking the server again.
 */
#include "platform/desktop/x11/HeldModifiers.h"

#include <algorithm>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tessaly::platform {

namespace {

bool isLockKey(Display* display, KeyCode code) {
    const KeySym keysym = XkbKeycodeToKeysym(display, code, 0, 0);
    return keysym == XK_Caps_Lock || keysym == XK_Shift_Lock || keysym == XK_Num_Lock || keysym == XK_Scroll_Lock;
}

}  // namespace

std::vector<unsigned> heldModifierKeys(Display* display) {
    std::vector<unsigned> held;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return held;
    for (int entry = 0; entry < 8 * map->max_keypermod; ++entry) {
        const KeyCode code = map->modifiermap[entry];
        // The bitmap holds one bit per key code: code 50 is bit 2 of byte 6. Code 0 marks an
        // unused slot in the mapping.
        if (code == 0 || !(keys[code / 8] & (1 << (code % 8)))) continue;
        if (isLockKey(display, code)) continue;
        // One key can be listed under several modifiers, but must be lifted and pressed only once.
        if (std::find(held.begin(), held.end(), code) == held.end()) held.push_back(code);
    }
    XFreeModifiermap(map);
    return held;
}

ModifiersLifted::ModifiersLifted(Display* display) : display_(display), lifted_(heldModifierKeys(display)) {
    for (const unsigned code : lifted_) XTestFakeKeyEvent(display_, code, False, CurrentTime);
}

ModifiersLifted::~ModifiersLifted() {
    for (const unsigned code : lifted_) XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XSync(display_, False);
}

}  // namespace tessaly::platform
