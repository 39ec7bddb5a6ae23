/*
 * Decides whether a window class name belongs to a terminal by comparing the whole name, letter
 * case aside, with a fixed table.
 */
#include "platform/desktop/x11/TerminalClasses.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tessaly::platform {

namespace {

// Keep the size equal to the number of entries: a larger one pads the array with empty views, and
// an empty name would then match.
constexpr std::array<std::string_view, 29> kTerminals = {
    "xterm",       "uxterm",         "urxvt",      "rxvt",          "gnome-terminal",  "gnome-terminal-server",
    "konsole",     "xfce4-terminal", "alacritty",  "kitty",         "tilix",           "terminator",
    "st",          "st-256color",    "lxterminal", "mate-terminal", "qterminal",       "sakura",
    "terminology", "guake",          "tilda",      "yakuake",       "wezterm",         "org.wezfurlong.wezterm",
    "foot",        "eterm",          "aterm",      "termite",       "cool-retro-term",
};

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // The size check comes first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values, which a plain char can hold.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool isTerminalWindowClass(std::string_view name) {
    return std::any_of(kTerminals.begin(), kTerminals.end(),
                       [name](std::string_view terminal) { return sameIgnoringCase(name, terminal); });
}

}  // namespace tessaly::platform
