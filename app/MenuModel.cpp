#include "app/MenuModel.h"

#include "capture/SyncCalls.h"
#include "store/desktop/ClipReminderHelper.h"
#include "store/history/DBKeeper.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/Utils.h"
#include "vault/ZeroManager.h"

#include <QString>

#include <algorithm>

namespace tessaly {

namespace {

// Texts below the limit are shown whole and longer ones are cut well under it: 25 units stay 25,
// but 26 become 20 and an ellipsis. The ellipsis thus never stands for just one or two units.
constexpr std::size_t kShortTitleLimit = 26;
constexpr qsizetype kShortTitleCut = 20;
// Also caps the number in the favourites title, which counts the records read and not the rows
// stored.
constexpr std::size_t kFavouriteCount = 200;

std::string kindOf(const HistoryModel& record) {
    const std::string type = record.type().value_or("");
    return type.substr(0, type.find('_'));
}

// A missing mark counts as 0, so only a stored 1 makes a clip private.
bool isPrivate(const HistoryModel& record) { return record.secert().value_or(0) == 1; }

MenuEntry item(std::string title, MenuAction action, std::string image = {},
               std::optional<std::string> tint = std::nullopt) {
    MenuEntry entry;
    entry.title = std::move(title);
    entry.action = action;
    entry.image = std::move(image);
    entry.tint = std::move(tint);
    return entry;
}

MenuEntry favouriteMenuItem(const MenuModel::Context& context, const std::vector<HistoryModel>& favourites) {
    MenuEntry entry = item("收藏", MenuAction::None);
    entry.submenu = MenuEntry::Submenu::Favourites;
    // The children are built at once from the list already read, so opening this submenu needs no
    // second query.
    entry.children = MenuModel::buildFavouriteMenu(context, favourites);
    return entry;
}

MenuEntry pluginsItem() { return item("插件管理", MenuAction::Plugins, "ic_extension_18pt", MenuModel::kMint); }

MenuEntry clipSubmenuItem(std::string title, MenuAction action, const std::shared_ptr<const HistoryModel>& record) {
    MenuEntry entry = item(std::move(title), action);
    entry.record = record;
    return entry;
}

std::string imageTitle(const HistoryModel& record, std::int64_t maxFileSize) {
    std::string title;
    if (isPrivate(record)) title += "[隐私]";
    // The size must exceed the limit; an equal size passes. With a limit of 5242880 a larger
    // private image reads "[隐私](大于5MB)(仅本地)" and a smaller one "[隐私](仅本地)". An ordinary image
    // within the limit gets an empty title and is shown by its thumbnail. The division drops
    // fractions, so a limit of 1.5 MB would read as 1MB.
    if (record.file_size().value_or(0) > static_cast<double>(maxFileSize)) {
        title += "(大于" + std::to_string(maxFileSize / 1048576) + "MB)";
        title += "(仅本地)";
    } else if (isPrivate(record)) {
        title += "(仅本地)";
    }
    return title;
}

}  // namespace

MenuModel::Context MenuModel::currentContext() {
    // The values are copied, so a context kept for later does not follow a login or a sync that
    // starts afterwards; take a new one for each build.
    Context context;
    auto& configure = ConfigureManager::sharedInstance();
    context.logined = configure.isLogined();
    context.maxFileSize = configure.maxFileSize();
    context.hasVaultKey = ZeroManager::sharedInstance().currentKeyHash().has_value();
    context.needShowUpdate = Utils::isNeedShowUpdate();
    context.newVersion = ClipUserDefaults::stringForKey("newversion").value_or("");
    auto& sync = SyncCalls::shared();
    context.lightColor = sync.lightColor();
    context.isExceed = sync.isExceed();
    context.syncingNonFavourite = sync.isSyncingWithType(kSyncTypeNonFavourite);
    return context;
}

const std::vector<std::string>& MenuModel::keyEquivalents() {
    // The order is the assignment: position 0 gets "1", position 9 gets "0" and position 10 gets
    // "q". The 30 keys serve positions 0 to 29.
    static const std::vector<std::string> keys = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0",
                                                  "q", "w", "e", "r", "t", "y", "u", "i", "o", "p",
                                                  "a", "s", "d", "f", "g", "h", "j", "k", "l", ";"};
    return keys;
}

std::string MenuModel::reasonablySizedVersionOfString(const std::string& text) {
    const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The length is in UTF-16 units and is taken before trimming, so blanks at the ends count
    // towards the limit.
    if (static_cast<std::size_t>(whole.size()) < kShortTitleLimit) return whole.trimmed().toStdString();
    qsizetype cut = kShortTitleCut;
    // If the last kept unit is the first half of a surrogate pair, such as that of an emoji, the
    // cut moves back to 19 units so that the pair is not split into an invalid character.
    if (whole.at(cut - 1).isHighSurrogate()) --cut;
    return (whole.left(cut).trimmed() + QStringLiteral(" …")).toStdString();
}

std::optional<MenuEntry> MenuModel::clipItem(const HistoryModel& record, std::size_t position,
                                             std::int64_t maxFileSize) {
    // A clip without content has nothing to show; callers must leave it out.
    if (!record.content()) return std::nullopt;
    MenuEntry entry;
    if (position < keyEquivalents().size()) entry.keyEquivalent = keyEquivalents()[position];
    const std::string& content = *record.content();
    const std::string shortTitle = reasonablySizedVersionOfString(content);
    const std::string kind = kindOf(record);
    entry.action = MenuAction::ClickItem;
    entry.toolTip = content;
    if (kind == "image") {
        entry.title = imageTitle(record, maxFileSize);
        entry.thumbnail = content;
        // The content of an image is base64 data, which would be unreadable as a tool tip.
        entry.toolTip.reset();
    } else if (kind == "text") {
        entry.title = isPrivate(record) ? "[*隐私*] " + shortTitle : shortTitle;
        if (isPrivate(record)) entry.image = "important";
    } else if (kind == "file") {
        entry.title = (isPrivate(record) ? "[文件][隐私] " : "[文件] ") + shortTitle;
        entry.image = "file_icon";
    } else {
        entry.title = "未知类型，请更新客户端";
        // An unknown kind still gets a visible entry, but choosing it does nothing, and subMenu()
        // returns no menu for it.
        entry.action = MenuAction::None;
    }
    // The entry owns a copy of the record, so it stays valid after the list it was built from is
    // gone. Copies of the entry share that record.
    entry.record = std::make_shared<const HistoryModel>(record);
    entry.submenu = MenuEntry::Submenu::Clip;
    return entry;
}

std::vector<MenuEntry> MenuModel::buildMenu(const Context& context) {
    return buildMenu(context, DBKeeper::getAllHistory(),
                     DBKeeper::getAllHistoryAtCategory(kCategoryFavourite, kFavouriteCount));
}

std::vector<MenuEntry> MenuModel::buildFavouriteMenu(const Context& context) {
    return buildFavouriteMenu(context, DBKeeper::getAllHistoryAtCategory(kCategoryFavourite, kFavouriteCount));
}

std::vector<MenuEntry> MenuModel::buildMenu(const Context& context, const std::vector<HistoryModel>& records,
                                            const std::vector<HistoryModel>& favourites) {
    std::vector<MenuEntry> menu;
    menu.push_back(MenuEntry::titleItem("历史记录"));
    for (std::size_t position = 0; position < records.size(); ++position) {
        auto clip = clipItem(records[position], position, context.maxFileSize);
        // A skipped clip still uses up its position: if the second of three has no content, the
        // others get the keys "1" and "3".
        if (!clip) continue;
        const bool text = kindOf(records[position]) == "text";
        menu.push_back(*clip);
        if (text) {
            // The alternate must directly follow its item, because it is shown in place of the
            // entry before it. It keeps the same key and differs in the modifier, and it has no
            // submenu of its own.
            MenuEntry alternate = *clip;
            alternate.action = MenuAction::ShiftClickItem;
            alternate.title = "↑" + clip->title;
            alternate.alternate = true;
            alternate.keyModifiers = MenuEntry::kControl;
            alternate.submenu = MenuEntry::Submenu::None;
            menu.push_back(std::move(alternate));
        }
    }
    menu.push_back(MenuEntry::separator());
    menu.push_back(favouriteMenuItem(context, favourites));
    menu.push_back(MenuEntry::separator());
    if (context.logined) {
        MenuEntry push = item("同步历史记录", MenuAction::Push, "ic_sync_18pt", kGrey);
        // The item has both an action and children: the quick sync itself, and a submenu with that
        // and the other syncs.
        push.submenu = MenuEntry::Submenu::Items;
        push.children = syncMenu(context);
        menu.push_back(std::move(push));
    } else {
        menu.push_back(item("登录/注册", MenuAction::Login, "user", kLightGrey));
    }
    // The vault entry appears only after login, since before that the login item takes the user to
    // the same settings panel.
    if (context.logined && !context.hasVaultKey) {
        MenuEntry encrypt = item("激活数据保险箱", MenuAction::Encrypt, "baseline_vpn_key_red_18pt");
        encrypt.red = true;
        menu.push_back(std::move(encrypt));
    }
    MenuEntry search = item("搜索", MenuAction::Search, "search", kGrey);
    search.keyEquivalent = "/";
    menu.push_back(std::move(search));
    if (context.logined) {
        menu.push_back(item(context.isExceed ? "用量(今日已超量)" : "用量", MenuAction::Traffic, "traffic_menu",
                            context.lightColor));
    }
    if (context.needShowUpdate) {
        menu.push_back(item("设置 (!新版本 " + context.newVersion + ")", MenuAction::Setting, "new-version"));
    } else {
        menu.push_back(item("设置", MenuAction::Setting, "ic_settings_applications_18pt"));
    }
    menu.push_back(item("退出", MenuAction::Quit, "ic_exit_to_app_18pt"));
    return menu;
}

std::vector<MenuEntry> MenuModel::buildFavouriteMenu(const Context& context, const std::vector<HistoryModel>& records) {
    std::vector<MenuEntry> menu;
    menu.push_back(MenuEntry::titleItem("收藏 (" + std::to_string(records.size()) + "个)"));
    for (std::size_t position = 0; position < records.size(); ++position) {
        // Favourites get no joined-text alternate; their keys start again at "1".
        if (auto clip = clipItem(records[position], position, context.maxFileSize)) menu.push_back(std::move(*clip));
    }
    menu.push_back(MenuEntry::separator());
    if (context.logined) menu.push_back(item("同步收藏", MenuAction::SyncFavourite, "ic_sync_18pt", kGrey));
    return menu;
}

std::vector<MenuEntry> MenuModel::syncMenu(const Context& context) {
    std::vector<MenuEntry> menu;
    menu.push_back(item("快速同步", MenuAction::Push, "sync_sync_symbol", kGrey));
    menu.push_back(item("同步收藏", MenuAction::SyncFavourite, "bookmark_heart_bookmark_heart_symbol", kGrey));
    // While a full sync runs, a disabled title takes the item's place, so that a second one cannot
    // be started from here. Image and tint are set afterwards because they apply to both forms.
    MenuEntry full = context.syncingNonFavourite ? MenuEntry::titleItem("同步中...")
                                                 : item("全量同步云端非收藏记录", MenuAction::SyncAll);
    full.image = "cloud_download_cloud_download_symbol";
    full.tint = kGrey;
    menu.push_back(std::move(full));
    return menu;
}

std::optional<std::vector<MenuEntry>> MenuModel::subMenu(const HistoryModel& record, const Context& context,
                                                         const std::vector<PluginListing>& plugins,
                                                         const std::vector<std::int64_t>& reminderTypes) {
    const auto shared = std::make_shared<const HistoryModel>(record);
    const std::string kind = kindOf(record);
    std::vector<MenuEntry> menu;
    if (kind == "text") {
        // The section title heads the plug-ins it names.
        menu.push_back(MenuEntry::titleItem("插件列表"));
        std::vector<PluginListing> byUse = plugins;
        std::stable_sort(byUse.begin(), byUse.end(),
                         [](const PluginListing& a, const PluginListing& b) { return a.count > b.count; });
        for (const auto& plugin : byUse) {
            MenuEntry entry = clipSubmenuItem(plugin.name, MenuAction::Plugin, shared);
            entry.image = "ic_extension_18pt";
            entry.toolTip = plugin.description;
            entry.pluginBundleId = plugin.bundleId;
            menu.push_back(std::move(entry));
        }
        menu.push_back(MenuEntry::separator());
        menu.push_back(pluginsItem());
        menu.push_back(MenuEntry::separator());
        for (const std::int64_t type : reminderTypes) {
            MenuEntry entry = clipSubmenuItem(ClipReminderHelper::stringFromType(type), MenuAction::Reminder, shared);
            entry.reminderType = type;
            menu.push_back(std::move(entry));
        }
    } else if (kind == "image" || kind == "file") {
        menu.push_back(clipSubmenuItem("保存到下载文件夹", MenuAction::Save, shared));
    } else {
        return std::nullopt;
    }
    menu.push_back(MenuEntry::separator());
    menu.push_back(
        clipSubmenuItem(record.favourite().value_or(0) < 1 ? "收藏" : "取消收藏", MenuAction::Favourite, shared));
    menu.push_back(MenuEntry::separator());
    // This desktop offers no sharing services: the item stays, with nothing under it.
    MenuEntry share = clipSubmenuItem("分享", MenuAction::None, shared);
    share.enabled = false;
    share.submenu = MenuEntry::Submenu::Items;
    menu.push_back(std::move(share));
    menu.push_back(MenuEntry::separator());
    if (isPrivate(record)) {
        MenuEntry unlock =
            clipSubmenuItem(context.logined ? "解除隐私并同步" : "解除隐私", MenuAction::UnlockSecert, shared);
        unlock.image = "unlock";
        menu.push_back(std::move(unlock));
        menu.push_back(MenuEntry::separator());
    }
    menu.push_back(clipSubmenuItem("删除", MenuAction::Delete, shared));
    return menu;
}

}  // namespace tessaly
