#pragma once

#include <QColor>

#include <optional>
#include <string_view>

namespace tessaly::widgets {

// Lenient form for texts from outside: surrounding white space is ignored, an optional "#" or
// "0x"/"0X" prefix, then 3, 4, 6 or 8 hex digits (RGB, RGBA, RRGGBB, RRGGBBAA). A short form's
// digit is used as it stands (F gives 15/255, it is not doubled). Reading a component stops at
// the first character that is not a hex digit. Any other length answers nullopt.
std::optional<QColor> colorWithHexString(std::string_view text);

// Strict form for constants in code: "#" or "0x" and hex digits, read as one number 0xRRGGBB.
// Anything else is a programming error and ends the program ("Unable to parse color?").
QColor colorWithHex(std::string_view text);

}  // namespace tessaly::widgets
