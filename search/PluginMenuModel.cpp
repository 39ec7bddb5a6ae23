/*
 * Prepares what the panel's plug-in menus show and finds a chosen plug-in again. An entry holds
 * the bundle id and not the plug-in itself, so findPlugin has to look it up in a new list.
 */
#include "search/PluginMenuModel.h"

#include <algorithm>

namespace tessaly::search {

std::vector<PluginMenuEntry> pluginMenuEntries(std::vector<PluginListing> plugins) {
    std::sort(plugins.begin(), plugins.end(), [](const PluginListing& a, const PluginListing& b) {
        return a.count != b.count ? a.count > b.count : a.bundleId < b.bundleId;
    });
    std::vector<PluginMenuEntry> entries;
    for (std::size_t k = 0; k < plugins.size(); ++k) {
        const auto& plugin = plugins[k];
        // k still advances, so when the second plug-in has no name the third one keeps '3'.
        if (plugin.name.empty()) continue;
        PluginMenuEntry entry{plugin.bundleId, QString::fromStdString(plugin.name),
                              QString::fromStdString(plugin.description), std::nullopt};
        if (k < kMenuKeys.size()) entry.key = QChar::fromLatin1(kMenuKeys[k]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

QString menuTitle(const QString& text) {
    constexpr qsizetype kLimit = 15;
    if (text.size() <= kLimit) return text;
    qsizetype cut = kLimit;
    // A high surrogate as the 15th unit would lose its partner, so the cut moves back to 14.
    if (text[cut - 1].isHighSurrogate()) --cut;
    return text.left(cut) + QStringLiteral("...");
}

QString menuItemText(const QString& title, std::optional<QChar> key) {
    return key ? title + QStringLiteral("\tCtrl+") + key->toUpper() : title;
}

std::optional<PluginListing> findPlugin(PluginTextProcessor& plugins, const std::string& bundleId) {
    for (auto& listing : plugins.listPlugins()) {
        // A listing with the right id but a null plugin is passed over.
        if (listing.bundleId == bundleId && listing.plugin) return listing;
    }
    return std::nullopt;
}

}  // namespace tessaly::search
