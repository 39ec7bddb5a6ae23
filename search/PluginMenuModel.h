#pragma once

#include "capture/PluginTextProcessor.h"

#include <QChar>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::search {

// The key equivalents of the panel's menus, typed with Ctrl while a menu is open.
inline constexpr std::array<char, 30> kMenuKeys = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0',
                                                   'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p',
                                                   'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';'};

// One plug-in item of a menu: the plug-in is found again by its bundle id when chosen.
struct PluginMenuEntry {
    std::string bundleId;
    QString title;
    QString toolTip;
    std::optional<QChar> key;
};

// The plug-ins by use count, most used first (equal counts by bundle id); the k-th plug-in gets
// the k-th key, none from the 31st on. A plug-in without a name gets no item but keeps its place.
std::vector<PluginMenuEntry> pluginMenuEntries(std::vector<PluginListing> plugins);

// A menu's title for a text: its first 15 UTF-16 units and "..." when it is longer, without
// cutting a surrogate pair.
QString menuTitle(const QString& text);

// A menu item's text with its key equivalent shown after a tab ("名字\tCtrl+1").
QString menuItemText(const QString& title, std::optional<QChar> key);

// The live plug-in of a bundle id in a fresh list; nothing once it is gone.
std::optional<PluginListing> findPlugin(PluginTextProcessor& plugins, const std::string& bundleId);

}  // namespace tessaly::search
