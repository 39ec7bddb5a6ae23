/*
 * Holds one constant table that ties a key and its modifiers to an action, a chip and a word, and
 * turns keys into display text. Callers read the whole table or look up a row by its chip, then
 * pass that row's key to a label function. Both label functions take Shift out, let the platform
 * name the rest and put their own Shift mark in front.
 */
#include "search/SearchPanelKeys.h"

#include "platform/KeyTable.h"
#include "search/KeyMan.h"

#include <array>

namespace tessaly::search {

namespace {

using platform::modifier::kCommand;
using platform::modifier::kShift;
using enum PanelAction;

// The lookup by chip returns the first matching row, so a second row for the same chip would never
// supply its text.
constexpr std::array kShortcuts = {
    PanelShortcut{key::kEscape, 0, cancel, SearchTipType::cancel, "取消"},
    PanelShortcut{key::kTab, 0, toggleState, SearchTipType::switch_mode, "切换"},
    PanelShortcut{key::kF1, 0, showShortcutHelp, SearchTipType::help, "帮助"},
    PanelShortcut{key::kS, kCommand, activateSearch, SearchTipType::search, "搜索"},
    PanelShortcut{key::kF, kShift | kCommand, toggleFavourites, SearchTipType::show_favs, "显示收藏"},
    PanelShortcut{key::kD, kCommand, confirmDelete, SearchTipType::delete_, "删除"},
    PanelShortcut{key::kI, kShift | kCommand, preview, SearchTipType::preview, "预览"},
    PanelShortcut{key::kP, kShift | kCommand, pluginMenu, SearchTipType::plugin, "插件"},
    PanelShortcut{key::kN, kShift | kCommand, exportClip, SearchTipType::download, "下载"},
    PanelShortcut{key::kZ, kShift | kCommand, syncMenu, SearchTipType::cloud_sync, "云同步"},
};

}  // namespace

// The span and the row pointers from the lookup refer to static storage, so they stay valid while
// the program runs.
std::span<const PanelShortcut> panelShortcuts() { return kShortcuts; }

const PanelShortcut* panelShortcutForTip(SearchTipType tip) {
    for (const auto& shortcut : kShortcuts) {
        if (shortcut.tip == tip) return &shortcut;
    }
    return nullptr;
}

// Symbols are for bare keys: Shift+Tab skips the switch and becomes the arrow followed by the
// platform's label for plain Tab.
std::string tipKeyLabel(std::uint16_t keyCode, std::uint64_t modifiers) {
    if (modifiers == 0) {
        switch (keyCode) {
        case key::kEscape: return "␛";
        case key::kTab: return "⇥";
        case key::kSpace: return "␣";
        default: break;
        }
    }
    // Shift first, as a symbol, then the desktop's own label.
    const std::string rest = platform::combinationLabel({keyCode, modifiers & ~kShift});
    return (modifiers & kShift) ? "⇧" + rest : rest;
}

std::string spelledKeyLabel(std::uint16_t keyCode, std::uint64_t modifiers) {
    const std::string rest = platform::combinationLabel({keyCode, modifiers & ~kShift});
    return (modifiers & kShift) ? "Shift+" + rest : rest;
}

}  // namespace tessaly::search
