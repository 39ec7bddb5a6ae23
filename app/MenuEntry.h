#pragma once

#include "store/history/HistoryModel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// What choosing a menu item does (MenuActions).
enum class MenuAction {
    None,
    ClickItem,
    ShiftClickItem,
    Plugin,
    Reminder,
    Save,
    Favourite,
    UnlockSecert,
    Delete,
    Push,
    SyncAll,
    SyncFavourite,
    Login,
    Setting,
    Encrypt,
    Plugins,
    Traffic,
    Search,
    Quit,
};

// One item of the status menu or of one of its submenus, as the menu model describes it; the
// menu controller turns it into a menu entry.
struct MenuEntry {
    enum class Kind { Item, Title, Separator };
    enum class Submenu {
        None,
        Clip,        // the clip's own submenu, built when the item is first highlighted
        Favourites,  // the favourites menu
        Items,       // `children`
    };
    // Key-equivalent modifiers, in the stored bits: Command is Ctrl, Control is Meta.
    static constexpr std::uint64_t kCommand = 0x100000;
    static constexpr std::uint64_t kControl = 0x40000;

    Kind kind = Kind::Item;
    std::string title;
    MenuAction action = MenuAction::None;
    std::string keyEquivalent;  // one character, "" for none
    std::uint64_t keyModifiers = kCommand;
    bool alternate = false;  // shown in place of the item before it while Meta is held
    bool enabled = true;
    bool red = false;
    std::string image;                     // bundle image name, "" for none
    std::optional<std::string> tint;       // "#rrggbb"
    std::optional<std::string> thumbnail;  // an image clip's base64 thumbnail
    std::optional<std::string> toolTip;
    std::shared_ptr<const HistoryModel> record;  // the clip the item acts on
    std::optional<std::int64_t> reminderType;
    std::string pluginBundleId;
    Submenu submenu = Submenu::None;
    std::vector<MenuEntry> children;

    static MenuEntry separator() {
        MenuEntry entry;
        entry.kind = Kind::Separator;
        return entry;
    }
    static MenuEntry titleItem(std::string title) {
        MenuEntry entry;
        entry.kind = Kind::Title;
        entry.title = std::move(title);
        entry.enabled = false;
        return entry;
    }
};

}  // namespace tessaly
