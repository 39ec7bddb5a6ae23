/*
 * Finds the key code for a keysym by walking the whole range of key codes, so a later match
 * replaces an earlier one. The keyboard's current group is searched first and group 0 second; if
 * no XKB map can be fetched, the core mapping is scanned instead.
 */
#include "platform/desktop/x11/XKeymap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace tessaly::platform {

namespace {

std::optional<unsigned> findInGroup(XkbDescPtr xkb, int group, KeySym keysym) {
    std::optional<unsigned> found;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        const int groups = XkbKeyNumGroups(xkb, code);
        // Keys differ in how many groups they have: with group 1, a key that has one group is
        // skipped, so no entry is read for a group the key lacks.
        if (group >= groups || XkbKeyGroupWidth(xkb, code, group) == 0) continue;
        if (XkbKeySymEntry(xkb, code, 0, group) == keysym) found = static_cast<unsigned>(code);
    }
    return found;
}

// Without the keyboard extension: the first column of the core keyboard mapping.
std::optional<unsigned> findInCoreMapping(Display* display, KeySym keysym) {
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    if (!map) return std::nullopt;
    std::optional<unsigned> found;
    for (int code = minCode; code <= maxCode; ++code) {
        // The map is flat, perCode keysyms for each key: with minCode 8 and perCode 7, key code 10
        // starts at index 14.
        if (perCode > 0 && map[(code - minCode) * perCode] == keysym) found = static_cast<unsigned>(code);
    }
    XFree(map);
    return found;
}

}  // namespace

std::optional<unsigned> keycodeForKeysym(Display* display, unsigned long keysym) {
    XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb) return findInCoreMapping(display, keysym);
    XkbStateRec state{};
    const int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    auto found = findInGroup(xkb, group, keysym);
    if (!found && group != 0) found = findInGroup(xkb, 0, keysym);
    XkbFreeKeyboard(xkb, 0, True);
    return found;
}

}  // namespace tessaly::platform
