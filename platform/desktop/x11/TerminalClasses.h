#pragma once

#include <string_view>

namespace tessaly::platform {

// Whether a window of this WM_CLASS (its instance name or its class name) is a terminal emulator.
// Terminals read Ctrl+V as "insert the next character literally" and paste on Shift+Insert; several
// of them (xterm, URxvt, kitty, Alacritty, the VTE ones) paste the primary selection there rather
// than the clipboard. The list, matched without regard to case:
//   xterm, uxterm, URxvt, rxvt, gnome-terminal, gnome-terminal-server, konsole, xfce4-terminal,
//   Alacritty, kitty, tilix, terminator, st, st-256color, lxterminal, mate-terminal, qterminal,
//   sakura, terminology, guake, tilda, yakuake, wezterm, foot, Eterm, aterm, Termite, cool-retro-term.
bool isTerminalWindowClass(std::string_view name);

}  // namespace tessaly::platform
