/*
 * Turns the entries of the menu model into Qt menus and carries out what the user picks.
 * Notifications of changed data queue buildMenu on the main queue; it leads to rebuildNow, which
 * clears the old menus and fills them again through render and makeAction. A clip's submenu starts
 * empty and is filled by highlighted from the record kept in records_. A pick travels through a
 * zero timer to dispatch, which calls the matching method of actions_.
 */
#include "app/ui/MenuController.h"

#include "app/MenuModel.h"
#include "app/ui/Images.h"
#include "capture/PluginTextProcessor.h"
#include "core/Notifications.h"
#include "platform/Queues.h"
#include "platform/desktop/KeySender.h"
#include "store/desktop/ClipReminderHelper.h"
#include "widgets/ClipMenu.h"

#include <QCursor>
#include <QPixmap>
#include <QTimer>

#include <spdlog/spdlog.h>

namespace tessaly {

namespace {

// Menu texts read "&" as a mnemonic and a tab as the start of the shortcut column.
QString menuText(const std::string& title) {
    QString text = QString::fromStdString(title);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

QString shortcutText(const MenuEntry& entry) {
    // "c" gives "Ctrl+C", or "Meta+C" when the modifiers equal kControl exactly.
    const QString key = QString::fromStdString(entry.keyEquivalent).toUpper();
    return (entry.keyModifiers == MenuEntry::kControl ? QStringLiteral("Meta+") : QStringLiteral("Ctrl+")) + key;
}

}  // namespace

MenuController::MenuController(MenuActions::Collaborators collaborators)
    : mainMenu_(std::make_unique<widgets::ClipMenu>()), actions_(std::move(collaborators)) {
    favMenu_ = new widgets::ClipMenu(mainMenu_.get());
    for (widgets::ClipMenu* menu : {mainMenu_.get(), favMenu_}) {
        connect(menu, &QMenu::hovered, this, &MenuController::highlighted);
        connect(menu, &QMenu::aboutToShow, this, [] { spdlog::debug("Menu: menuWillOpen"); });
    }

    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<int> alive = alive_;
    // The rebuild is queued because menus belong to the GUI thread, and alive is tested there
    // since the controller may be destroyed while the call waits.
    const auto rebuildOnMain = [this, alive](const platform::Notification&) {
        platform::MainQueue::shared().async([this, alive] {
            if (alive.lock()) buildMenu();
        });
    };
    for (const char* name : {kHistoryDeleteNotification, kDataChangedNotification, kZeroChangedNotification,
                             kAllFileDownloadDoneNotification}) {
        observers_.push_back(center.addObserver(name, rebuildOnMain));
    }
    observers_.push_back(
        center.addObserver(kUserLoginedNotification, [this](const platform::Notification&) { actions_.push(); }));
    observers_.push_back(
        center.addObserver(kFileDownloadDoneNotification, [this, alive](const platform::Notification& note) {
            const auto* record = std::any_cast<HistoryModel>(&note.object);
            if (!record) return;
            // The record belongs to the notification, so the queued call takes a copy of its own.
            platform::MainQueue::shared().async([this, alive, clip = record->copy()] {
                if (alive.lock()) actions_.fileDownloadDone(clip);
            });
        }));
}

MenuController::~MenuController() {
    for (const auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    // From here on, calls still waiting in the queue find the pointer expired and do nothing.
    alive_.reset();
}

void MenuController::buildMenu() {
    mainMenu_->requestRebuild([this] { rebuildNow(); });
}

void MenuController::showMenu() {
    // Must come before the popup, which can itself change the active window.
    platform::KeySender::shared().rememberActiveWindow();
    mainMenu_->popup(QCursor::pos());
}

void MenuController::rebuildNow() {
    ++buildCount_;
    const auto entries = MenuModel::buildMenu(MenuModel::currentContext());
    mainMenu_->clear();
    favMenu_->clear();
    // QMenu::clear() leaves the submenu widgets alive, so they are deleted here. Deleting a menu
    // also deletes the submenus parented to it; their QPointers turn null, and deleting null does
    // nothing.
    for (auto& submenu : builtSubmenus_) delete submenu.data();
    builtSubmenus_.clear();
    // The keys are raw pointers to actions that are gone by now; a stale one could match a new
    // action at the same address.
    records_.clear();
    render(mainMenu_.get(), entries);
}

void MenuController::render(QMenu* menu, const std::vector<MenuEntry>& entries) {
    QAction* lastClip = nullptr;
    for (const auto& entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::Separator: menu->addSeparator(); break;
        case MenuEntry::Kind::Title: {
            QAction* title = menu->addAction(menuText(entry.title));
            title->setEnabled(false);
            if (!entry.image.empty()) title->setIcon(iconNamed(entry.image, entry.tint));
            break;
        }
        case MenuEntry::Kind::Item: {
            QAction* action = makeAction(menu, entry);
            // An alternate attaches to the last clip item before it in this list and does not take
            // its place as lastClip. With no clip before it, it stays an ordinary item.
            if (entry.alternate && lastClip) {
                widgets::ClipMenu::setAlternate(lastClip, action);
            } else if (entry.submenu == MenuEntry::Submenu::Clip) {
                lastClip = action;
            }
            break;
        }
        }
    }
}

QAction* MenuController::makeAction(QMenu* menu, const MenuEntry& entry) {
    QString text = menuText(entry.title);
    if (!entry.keyEquivalent.empty()) text += QLatin1Char('\t') + shortcutText(entry);
    auto* action = menu->addAction(text);
    action->setEnabled(entry.enabled);
    if (entry.thumbnail) {
        const QByteArray encoded = QByteArray::fromStdString(*entry.thumbnail);
        const QImage image = QImage::fromData(QByteArray::fromBase64(encoded));
        // Data that does not decode leaves the item without an icon; entry.image is not tried
        // instead.
        if (!image.isNull()) action->setIcon(QIcon(QPixmap::fromImage(image)));
    } else if (!entry.image.empty()) {
        action->setIcon(iconNamed(entry.image, entry.tint));
    }
    if (entry.toolTip) action->setToolTip(QString::fromStdString(*entry.toolTip));
    if (entry.red) widgets::ClipMenu::setTextColor(action, QColor(Qt::red));
    if (!entry.keyEquivalent.empty()) {
        widgets::ClipMenu::setKeyEquivalent(action, QString::fromStdString(entry.keyEquivalent).front());
    }
    switch (entry.submenu) {
    case MenuEntry::Submenu::None: break;
    case MenuEntry::Submenu::Favourites:
        // favMenu_ outlives rebuilds and was emptied by rebuildNow, so it is filled in place and
        // stays out of builtSubmenus_.
        render(favMenu_, entry.children);
        action->setMenu(favMenu_);
        break;
    case MenuEntry::Submenu::Items: {
        auto* submenu = new widgets::ClipMenu(menu);
        builtSubmenus_.emplace_back(submenu);
        connect(submenu, &QMenu::hovered, this, &MenuController::highlighted);
        render(submenu, entry.children);
        action->setMenu(submenu);
        break;
    }
    case MenuEntry::Submenu::Clip: {
        auto* submenu = new widgets::ClipMenu(menu);  // filled when the item is highlighted
        builtSubmenus_.emplace_back(submenu);
        action->setMenu(submenu);
        widgets::ClipMenu::setChoosable(action, true);
        break;
    }
    }
    if (entry.action != MenuAction::None) {
        // The entry is captured by value because the model's list dies with rebuildNow. The timer
        // takes another copy, as a rebuild in between may delete the action together with this
        // lambda.
        connect(action, &QAction::triggered, this, [this, entry] {
            // After the menu has closed and its event is done with.
            QTimer::singleShot(0, this, [this, entry] { dispatch(entry); });
        });
    }
    if (entry.submenu == MenuEntry::Submenu::Clip && entry.record) {
        auto record = entry.record;
        // Covers a submenu opened without a hover signal; highlighted fills only an empty menu, so
        // both signals may arrive.
        connect(action->menu(), &QMenu::aboutToShow, this, [this, action] { highlighted(action); });
        records_[action] = record;
    }
    return action;
}

void MenuController::highlighted(QAction* action) {
    const auto found = records_.find(action);
    // Returns for items that are not recorded clips and for submenus that already have entries, so
    // hovering again does not add them twice.
    if (found == records_.end() || !action->menu() || !action->menu()->isEmpty()) return;
    const auto entries =
        MenuModel::subMenu(*found->second, MenuModel::currentContext(), PluginTextProcessor::shared().listPlugins(),
                           ClipReminderHelper::avalilabeTypes());
    if (!entries) {
        // Without a list the item stays in the menu but loses its submenu; the empty widget is
        // freed at the next rebuild.
        action->setMenu(nullptr);
        return;
    }
    render(action->menu(), *entries);
}

void MenuController::dispatch(const MenuEntry& entry) {
    // An entry without a record passes an empty model, so the calls below still have an object to
    // refer to.
    const HistoryModel empty;
    const HistoryModel& record = entry.record ? *entry.record : empty;
    switch (entry.action) {
    case MenuAction::None: break;
    case MenuAction::ClickItem: actions_.clickItem(record); break;
    case MenuAction::ShiftClickItem: actions_.shiftClickItem(record); break;
    case MenuAction::Plugin: actions_.plugin(record, entry.pluginBundleId); break;
    // A missing reminder type is passed as -1.
    case MenuAction::Reminder: actions_.reminder(record, entry.reminderType.value_or(-1)); break;
    case MenuAction::Save: actions_.save(record); break;
    case MenuAction::Favourite: actions_.favourite(record.copy()); break;
    case MenuAction::UnlockSecert: actions_.unlockSecert(record); break;
    case MenuAction::Delete: actions_.deleteClip(record); break;
    case MenuAction::Push: actions_.push(); break;
    case MenuAction::SyncAll: actions_.syncAll(); break;
    case MenuAction::SyncFavourite: actions_.syncFavourite(); break;
    case MenuAction::Login: actions_.login(); break;
    case MenuAction::Setting: actions_.setting(); break;
    case MenuAction::Encrypt: actions_.encrypt(); break;
    case MenuAction::Plugins: actions_.plugins(); break;
    case MenuAction::Traffic: actions_.traffic(); break;
    case MenuAction::Search: actions_.search(); break;
    case MenuAction::Quit: actions_.quit(); break;
    }
}

}  // namespace tessaly
