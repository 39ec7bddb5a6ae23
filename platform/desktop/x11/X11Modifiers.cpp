/*
 * Finds which modifier bits the keymap assigns to Alt, Super and Num Lock, and turns stored key
 * flags into X modifier bits with them. readModifierMasks() joins two server tables, modifier to
 * keycodes and keycode to keysyms; xModifiersFor() then works from its result without asking the
 * server. Masks go stale when the keymap changes and must then be read again.
 */
#include "platform/desktop/x11/X11Modifiers.h"

#include "platform/KeyCombination.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace tessaly::platform {

namespace {

constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kAltR = 0xffea;
constexpr xcb_keysym_t kSuperL = 0xffeb;
constexpr xcb_keysym_t kSuperR = 0xffec;

}  // namespace

X11ModifierMasks readModifierMasks(xcb_connection_t* connection) {
    X11ModifierMasks masks;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // Keycodes lie between 8 and 255, so the count is at most 248 and fits the byte.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    // Both requests go out before either reply is awaited, which costs one round trip instead of
    // two.
    auto mappingCookie = xcb_get_modifier_mapping(connection);
    auto keysymCookie = xcb_get_keyboard_mapping(connection, setup->min_keycode, count);
    auto* mapping = xcb_get_modifier_mapping_reply(connection, mappingCookie, nullptr);
    auto* keysyms = xcb_get_keyboard_mapping_reply(connection, keysymCookie, nullptr);
    // If either reply is missing, the default bits stay in place.
    if (mapping && keysyms) {
        const xcb_keycode_t* modifierKeys = xcb_get_modifier_mapping_keycodes(mapping);
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(keysyms);
        const int perKeycode = keysyms->keysyms_per_keycode;
        const int perModifier = mapping->keycodes_per_modifier;
        std::optional<std::uint16_t> alt, meta, numLock;
        // Mod1 to Mod5 (Shift, Lock and Control have fixed bits).
        for (int mod = 3; mod < 8; ++mod) {
            for (int k = 0; k < perModifier; ++k) {
                // The table has one row of perModifier keycodes per modifier: with 4 per row, the
                // second key of Mod4 (mod 6) is entry 6 * 4 + 1 = 25.
                const xcb_keycode_t code = modifierKeys[mod * perModifier + k];
                // Unused slots hold keycode 0, which would index before the start of the keysym
                // table.
                if (code < setup->min_keycode || code > setup->max_keycode) continue;
                for (int s = 0; s < perKeycode; ++s) {
                    const xcb_keysym_t sym = symbols[(code - setup->min_keycode) * perKeycode + s];
                    // Row number and bit position agree: mod 3 gives 8 (Mod1), mod 6 gives 64
                    // (Mod4).
                    const auto bit = static_cast<std::uint16_t>(1 << mod);
                    // The first match wins, so a key found on several modifiers gets the lowest of
                    // them.
                    if (sym == kNumLock && !numLock) numLock = bit;
                    if ((sym == kAltL || sym == kAltR) && !alt) alt = bit;
                    if ((sym == kSuperL || sym == kSuperR) && !meta) meta = bit;
                }
            }
        }
        if (alt) masks.alt = *alt;
        if (meta) masks.meta = *meta;
        if (numLock) masks.numLock = *numLock;
    }
    // The replies belong to the caller, and free accepts the null of a failed request.
    std::free(mapping);
    std::free(keysyms);
    return masks;
}

// Shift and Command give 1 | 4 = 5; adding Option with the default Alt mask of 8 gives 13. Other
// flags are dropped.
std::uint16_t xModifiersFor(std::uint64_t flags, const X11ModifierMasks& masks) {
    std::uint16_t x = 0;
    if (flags & modifier::kShift) x |= XCB_MOD_MASK_SHIFT;
    if (flags & modifier::kCommand) x |= XCB_MOD_MASK_CONTROL;
    if (flags & modifier::kOption) x |= masks.alt;
    if (flags & modifier::kControl) x |= masks.meta;
    return x;
}

}  // namespace tessaly::platform
