/*
 * Converts a Shortcut to and from JSON bytes and checks each member when reading, so that damaged
 * settings give nullopt instead of an exception.
 */
#include "app/hotkeys/Shortcut.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace tessaly {

Bytes encodeShortcut(const Shortcut& shortcut) {
    const nlohmann::json json{{"modifier", shortcut.modifier}, {"keyCode", shortcut.keyCode}};
    return toBytes(json.dump());
}

std::optional<Shortcut> decodeShortcut(const Bytes& bytes) {
    // The final false turns parse exceptions off; bad input yields a discarded value.
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto modifier = json.find("modifier");
    const auto keyCode = json.find("keyCode");
    if (modifier == json.end() || keyCode == json.end()) return std::nullopt;
    // The parser keeps non-negative integers unsigned: a signed "modifier" is a negative one.
    if (!modifier->is_number_unsigned() || !keyCode->is_number_integer()) return std::nullopt;
    // A key code of 9223372036854775808 would wrap to a negative number in std::int64_t and so
    // read as "no hot key"; it is refused instead.
    if (keyCode->is_number_unsigned() &&
        keyCode->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return Shortcut{modifier->get<std::uint64_t>(), keyCode->get<std::int64_t>()};
}

}  // namespace tessaly
