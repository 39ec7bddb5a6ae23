#pragma once

#include "app/MenuEntry.h"
#include "capture/PluginTextProcessor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// The status menu as data: what the menu shows for the clip store and the state around it.
// Reads the clip store synchronously; touches no widget.
class MenuModel {
public:
    // The state the fixed items depend on.
    struct Context {
        bool logined = false;
        bool hasVaultKey = false;  // a vault key is loaded on this machine
        bool needShowUpdate = false;
        std::string newVersion;
        std::string lightColor = "#32a864";
        bool isExceed = false;
        bool syncingNonFavourite = false;
        std::int64_t maxFileSize = 0;
    };
    // Read from the login state, the vault key holder, the settings and the sync.
    static Context currentContext();

    // The 30 keys of the clips at positions 0 to 29.
    static const std::vector<std::string>& keyEquivalents();

    // The whole menu; its "收藏" item carries the favourites menu as children.
    static std::vector<MenuEntry> buildMenu(const Context& context);
    static std::vector<MenuEntry> buildFavouriteMenu(const Context& context);
    // The same over records fetched before: the newest history clips and favourites.
    static std::vector<MenuEntry> buildMenu(const Context& context, const std::vector<HistoryModel>& history,
                                            const std::vector<HistoryModel>& favourites);
    static std::vector<MenuEntry> buildFavouriteMenu(const Context& context,
                                                     const std::vector<HistoryModel>& favourites);
    // The item of the record at that position of its list; none for a record without content.
    static std::optional<MenuEntry> clipItem(const HistoryModel& record, std::size_t position,
                                             std::int64_t maxFileSize);
    static std::vector<MenuEntry> syncMenu(const Context& context);
    // A clip's submenu: plug-ins and reminders for a text, saving for an image or a file, then
    // the favourite toggle, sharing, unlocking and deleting; none for an unknown kind.
    static std::optional<std::vector<MenuEntry>> subMenu(const HistoryModel& record, const Context& context,
                                                         const std::vector<PluginListing>& plugins,
                                                         const std::vector<std::int64_t>& reminderTypes);

    // A clip's short title: under 26 UTF-16 units the trimmed text, else its first 20 units
    // (19 when the 20th would split a surrogate pair), trimmed, and " …".
    static std::string reasonablySizedVersionOfString(const std::string& text);

    static constexpr const char* kGrey = "#8e8e93";
    static constexpr const char* kLightGrey = "#c7c7cc";
    static constexpr const char* kMint = "#00c7be";
};

}  // namespace tessaly
