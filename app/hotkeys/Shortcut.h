#pragma once

#include "core/Bytes.h"
#include "platform/KeyCombination.h"

#include <cstdint>
#include <optional>

namespace tessaly {

// The stored form of one hot key: the JSON object {"modifier": ..., "keyCode": ...}, kept as
// bytes under "shortcut_" + the hot key's name. A negative key code means the name has no hot key.
struct Shortcut {
    std::uint64_t modifier = 256;
    std::int64_t keyCode = -1;
    bool operator==(const Shortcut&) const = default;

    // What a switched-off hot key stores, so that its default does not come back.
    static Shortcut off() { return {256, -8192}; }
};

Bytes encodeShortcut(const Shortcut& shortcut);
// None unless the bytes are one JSON object with both members as integers, "modifier" not negative.
std::optional<Shortcut> decodeShortcut(const Bytes& bytes);

}  // namespace tessaly
