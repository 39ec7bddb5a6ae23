#include "app/MenuActions.h"

#include "app/AppWindows.h"
#include "capture/ClipController.h"
#include "capture/HistoryService.h"
#include "capture/PluginTextProcessor.h"
#include "capture/ServiceCalls.h"
#include "capture/SyncCalls.h"
#include "core/ClipText.h"
#include "core/Clock.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "platform/desktop/UserNotifier.h"
#include "store/desktop/ClipReminderHelper.h"
#include "store/files/ClipFileManager.h"
#include "store/history/DBKeeper.h"
#include "store/paths/PathHelper.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/Utils.h"
#include "vault/ZeroManager.h"

#include <QByteArray>
#include <QImage>

#include <spdlog/spdlog.h>

#include <chrono>

namespace tessaly {

namespace {

// The part of the type before the first underscore: "image_x" gives "image". Without an underscore
// find() returns npos and the whole type is kept; a missing type gives "".
std::string kindOf(const HistoryModel& record) {
    const std::string type = record.type().value_or("");
    return type.substr(0, type.find('_'));
}

bool contentFileExists(const HistoryModel& record) {
    if (!record.file_hash()) return false;
    const auto path = PathHelper::getBaseFilePath(*record.file_hash());
    return path && filePathExist(*path);
}

// Step 1 of a click: a clip chosen from the favourites gets (or refreshes) its history row.
void ensureHistoryRow(const HistoryModel& record) {
    if (record.category() == std::optional<std::string>(kCategoryHistory)) return;
    HistoryModel history = record.copy();
    history.set_category(std::string(kCategoryHistory));
    // The category is already switched, so this asks about the history row and not the favourite.
    // The favourite mark is set after fetch(), which could otherwise replace it with the stored
    // one.
    if (history.isExist()) {
        history.fetch();
        history.set_favourite(record.favourite());
    }
    history.save();
}

}  // namespace

// Fills only the functions left empty, so the actions can call them without a test; calling an
// empty std::function would throw.
MenuActions::Collaborators MenuActions::withDefaults(Collaborators c) {
    if (!c.isLogined) c.isLogined = [] { return ConfigureManager::sharedInstance().isLogined(); };
    if (!c.vaultReady) c.vaultReady = [] { return ZeroManager::sharedInstance().state() == ZeroStateReady; };
    if (!c.now) {
        c.now = [] {
            return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
        };
    }
    if (!c.buildMenu) c.buildMenu = [] {};
    if (!c.quit) c.quit = [] {};
    return c;
}

MenuActions::MenuActions(Collaborators collaborators) : c_(withDefaults(std::move(collaborators))) {}

void MenuActions::onMain(std::function<void()> block) {
    auto& main = platform::MainQueue::shared();
    // On the main thread the block runs before this returns; from another thread it is queued and
    // the caller does not wait.
    if (main.isCurrent()) {
        block();
    } else {
        main.async(std::move(block));
    }
}

void MenuActions::clickItem(const HistoryModel& record) {
    ensureHistoryRow(record);
    if (c_.clips.sendToClipboard(record, nullptr)) c_.clips.paste();
}

void MenuActions::shiftClickItem(const HistoryModel& record) {
    ensureHistoryRow(record);
    const double since = record.exactTimestamp().value_or(0);
    platform::MainQueue::shared().async([this, since] {
        std::string joined;
        for (const auto& clip : DBKeeper::getHistoryGreatThan(since)) {
            if (!clip.file_hash()) continue;
            const auto text = ClipFileManager::sharedInstance().getStringWithMd5(*clip.file_hash());
            if (!text) continue;
            if (!joined.empty() && !joined.ends_with('\n')) joined += '\n';
            joined += *text;
        }
        c_.clips.sendToClipboard(joined, false);
        c_.clips.paste();
    });
}

void MenuActions::plugin(const HistoryModel& record, const std::string& bundleId) {
    for (const auto& listing : c_.plugins.listPlugins()) {
        // A listing with the right id but no plug-in object is passed over as well and ends at the
        // log line.
        if (listing.bundleId != bundleId || !listing.plugin) continue;
        c_.clips.sendToClipboard(record, listing.plugin.get());
        c_.clips.paste();
        return;
    }
    spdlog::info("Menu: the chosen plug-in is no longer installed");
}

void MenuActions::reminder(const HistoryModel& record, std::int64_t type) {
    ClipReminderHelper::addReminderItem(record, type);
}

void MenuActions::save(const HistoryModel& record) { ClipFileManager::sharedInstance().save(record); }

void MenuActions::favourite(HistoryModel record) {
    const std::int64_t now = c_.now();
    // A positive value is the time the clip was marked; zero, a missing value or a negative one
    // means it is no favourite. With the clock at 1000, marking stores 1000 and removing uses
    // -1000.
    const std::int64_t value = record.favourite().value_or(0);
    if (value <= 0) {
        record.fetch();
        record.set_category(std::string(kCategoryFavourite));
        record.set_favourite(now);
        record.save();
        record.increase_change_count();
    } else if (c_.isLogined()) {
        // The record carries the negative time only during this call. The old value is put back
        // after it, so the history row saved below still shows the mark.
        record.set_favourite(-now);
        c_.service.setFavourite(record, [build = c_.buildMenu](const ServiceAnswer&) { build(); });
        record.set_favourite(value);
    } else {
        if (record.file_hash()) DBKeeper::deleteClipItem(*record.file_hash(), kCategoryFavourite);
        // Removed here and now: the history row says so, or its toggle would offer removal for ever.
        record.set_favourite(-now);
    }
    // All three branches end here: switching the category makes this save go to the history row,
    // whichever row was handled above.
    record.set_category(std::string(kCategoryHistory));
    record.save();
    c_.buildMenu();
    c_.sync.favouriteProcess();
}

void MenuActions::deleteClip(const HistoryModel& record) {
    // The callback copies the menu function and does not capture `this`, so it does not depend on
    // this object's lifetime.
    c_.service.deleteClip(record, [build = c_.buildMenu] { build(); });
}

void MenuActions::unlockSecert(const HistoryModel& record) {
    HistoryModel copy = record.copy();
    // The mark is cleared before process() runs, so that the history service meets the clip as no
    // longer private.
    copy.signSecert(false);
    HistoryService::sharedInstance().process();
    platform::MainQueue::shared().async([build = c_.buildMenu] { build(); });
}

void MenuActions::push() {
    if (isRefresh_) return;
    if (!c_.vaultReady() || !c_.isLogined()) return;
    // Set only after the checks above, and cleared at the end of the pull's callback; until then
    // further calls return at once.
    isRefresh_ = true;
    const auto latestBefore = DBKeeper::getLatestClip();
    // Taken before the pull, so that the callback can tell a new newest clip from an old one. With
    // an empty history it is nullopt, which differs from any hash, so a first pulled clip counts
    // as new.
    const std::optional<std::string> hashBefore = latestBefore ? latestBefore->file_hash() : std::nullopt;
    c_.service.pullStashwell([this, hashBefore](const ServiceAnswer&) {
        c_.buildMenu();
        HistoryService::sharedInstance().process();
        const auto current = c_.clips.currentClipHash();
        if (!DBKeeper::isLatestClip(current)) {
            const auto latest = DBKeeper::getLatestClip();
            // Only a clip the pull brought: an unchanged newest clip would come back onto a
            // clipboard the user (or a password manager) emptied, after every wake.
            if (latest && latest->file_hash() != hashBefore && contentFileExists(*latest)) {
                // The notification says that a download is done, hence the check that the content
                // file exists. The block gets its own copy of the clip.
                platform::MainQueue::shared().async([clip = latest->copy()] {
                    platform::NotificationCenter::defaultCenter().post(kFileDownloadDoneNotification, clip);
                });
            }
        }
        isRefresh_ = false;
    });
}

void MenuActions::syncAll() { c_.sync.syncWithType(kSyncTypeNonFavourite); }

void MenuActions::syncFavourite() {
    if (c_.isLogined()) c_.sync.syncWithType(kSyncTypeFavourite);
}

void MenuActions::login() {
    onMain([this] {
        c_.windows.showSettingsWindow();
        c_.windows.showSettingsPanel(AppWindows::kUserPanel);
    });
}

void MenuActions::setting() {
    onMain([this] {
        c_.windows.showSettingsWindow();
        // Uses the same test that puts the new version into the menu's settings item, so choosing
        // that item leads to the about panel.
        if (Utils::isNeedShowUpdate()) c_.windows.showSettingsPanel(AppWindows::kAboutPanel);
    });
}

void MenuActions::encrypt() {
    onMain([this] {
        c_.windows.showSettingsWindow();
        c_.windows.showSettingsPanel(AppWindows::kUserPanel);
        c_.windows.activeEncryptPanel();
    });
}

void MenuActions::plugins() {
    onMain([this] { c_.windows.showPluginWindow(); });
}

void MenuActions::traffic() {
    onMain([this] { c_.windows.showTrafficWindow(); });
}

void MenuActions::search() { c_.windows.showSearchPanel(); }

void MenuActions::quit() { c_.quit(); }

void MenuActions::fileDownloadDone(const HistoryModel& record) {
    // A download that finishes after a newer clip has arrived leaves the clipboard alone.
    if (!Utils::isAutoSetPasteboard() || !DBKeeper::isLatestClip(record.file_hash())) return;
    c_.clips.sendToClipboard(record, nullptr);
    showNotif(record);
}

void MenuActions::showNotif(const HistoryModel& record) {
    platform::UserNotification notice;
    notice.title = "已设置剪贴板";
    const std::string kind = kindOf(record);
    if (kind == "text") {
        notice.text = record.content().value_or("");
    } else if (kind == "image") {
        const std::string& content = record.content().value_or("");
        // An image clip's content is a base64 thumbnail, not a path. Data that cannot be decoded
        // gives a null image, and a clip of another kind is announced by the title alone.
        notice.image = QImage::fromData(
            QByteArray::fromBase64(QByteArray(content.data(), static_cast<qsizetype>(content.size()))));
    } else if (kind == "file") {
        notice.text = "文件内容";
    }
    c_.notifier.notify(notice);
}

}  // namespace tessaly
