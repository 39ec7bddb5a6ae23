#pragma once

#include "search/SearchTips.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tessaly::search {

// What a panel shortcut does; the panel's view controller runs it.
enum class PanelAction : std::uint8_t {
    activateSearch,    // browsing: switch to typing one turn later
    confirmDelete,     // ask, then delete the selected clip
    preview,           // the selected clip's preview
    toggleFavourites,  // the favourites filter on or off
    pluginMenu,        // the plug-in menu for the selected clip (or the typed text)
    exportClip,        // the selected clip into the Downloads folder
    syncMenu,          // the sync menu at the cloud-sync chip
    showShortcutHelp,  // the shortcut help page
    cancel,            // end the search, or close the panel
    toggleState,       // between typing and browsing
};

// A shortcut of the panel that its tip bar shows: the key (stored key code and binding
// modifiers), what it runs, and the chip that names it over its word.
struct PanelShortcut {
    std::uint16_t keyCode;
    std::uint64_t modifiers;
    PanelAction action;
    SearchTipType tip;
    std::string_view word;
};

// The panel binds these keys from this table and its chips take their texts from it, so a key
// is labelled as it is bound. Keys without a chip (arrows, Return, the column keys) are bound by
// the panel alone.
std::span<const PanelShortcut> panelShortcuts();
// The row of a chip; null for a chip that names no panel key.
const PanelShortcut* panelShortcutForTip(SearchTipType tip);

// A key as a chip shows it: "⇧Ctrl+I", with symbols for Escape "␛", Tab "⇥" and Space "␣".
std::string tipKeyLabel(std::uint16_t keyCode, std::uint64_t modifiers);
// The same key spelled out, as the help pages name it: "Shift+Ctrl+I", "Esc", "Tab".
std::string spelledKeyLabel(std::uint16_t keyCode, std::uint64_t modifiers);

}  // namespace tessaly::search
