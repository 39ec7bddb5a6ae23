/*
 * Turns hex text into a QColor by two routes that share hexDigit. The lenient route trims,
 * upper-cases and strips the prefix, then lets the remaining length choose the layout, and
 * replaces unreadable digits with fallback values. The strict route folds the digits into one
 * 32-bit number and aborts on the first bad one.
 */
#include "widgets/HexColor.h"

#include <QtGlobal>

#include <cctype>
#include <cstdint>
#include <string>

namespace tessaly::widgets {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A pair that does not start with a digit reads 0; one whose second character is not a digit
// reads the value of its first.
int pairValue(const std::string& text, std::size_t at) {
    // "1F" gives 1 * 16 + 15 = 31, "1G" gives 1 and "G1" gives 0.
    const int high = hexDigit(text[at]);
    if (high < 0) return 0;
    const int low = hexDigit(text[at + 1]);
    if (low < 0) return high;
    return high * 16 + low;
}

int singleValue(const std::string& text, std::size_t at) {
    const int value = hexDigit(text[at]);
    return value < 0 ? 0 : value;
}

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::optional<QColor> colorWithHexString(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    std::string digits(text);
    // Upper-casing first lets a single "0X" test cover both spellings of the prefix.
    for (auto& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (digits.starts_with('#')) {
        digits.erase(0, 1);
    } else if (digits.starts_with("0X")) {
        digits.erase(0, 2);
    }
    // Alpha keeps 255, fully opaque, for the lengths 3 and 6.
    int red = 0, green = 0, blue = 0, alpha = 255;
    switch (digits.size()) {
    case 6:
    case 8:
        red = pairValue(digits, 0);
        green = pairValue(digits, 2);
        blue = pairValue(digits, 4);
        if (digits.size() == 8) alpha = pairValue(digits, 6);
        break;
    case 3:
    case 4:
        red = singleValue(digits, 0);
        green = singleValue(digits, 1);
        blue = singleValue(digits, 2);
        if (digits.size() == 4) alpha = singleValue(digits, 3);
        break;
    // Empty text and a lone prefix end here too, with size 0.
    default: return std::nullopt;
    }
    return QColor::fromRgbF(static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                            static_cast<float>(blue) / 255.0f, static_cast<float>(alpha) / 255.0f);
}

QColor colorWithHex(std::string_view text) {
    std::string_view rest;
    if (text.starts_with("0x")) {
        rest = text.substr(2);
    } else if (text.starts_with('#')) {
        rest = text.substr(1);
    }
    // Text without a prefix leaves rest empty, so it fails just as a bare "#" does.
    bool valid = !rest.empty();
    std::uint32_t value = 0;
    for (const char c : rest) {
        const int digit = hexDigit(c);
        if (digit < 0) {
            valid = false;
            break;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);  // wraps like a 32-bit scan
    }
    if (!valid) qFatal("Unable to parse color?");
    // Only the low 24 bits count: "#80FF0000" drops the 80 and gives red 255, while "#F00" is
    // 0x000F00 and gives green 15.
    return QColor::fromRgbF(static_cast<float>((value >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((value >> 8) & 0xFF) / 255.0f, static_cast<float>(value & 0xFF) / 255.0f,
                            1.0f);
}

}  // namespace tessaly::widgets
