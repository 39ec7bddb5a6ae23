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

QString shortcutText(const MenuItemSpec& spec) {
    const QString key = QString::fromStdString(spec.keyEquivalent).toUpper();
    return (spec.keyModifiers == MenuItemSpec::kControl ? QStringLiteral("Meta+") : QStringLiteral("Ctrl+")) + key;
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
            platform::MainQueue::shared().async([this, alive, clip = record->copy()] {
                if (alive.lock()) actions_.fileDownloadDone(clip);
            });
        }));
}

MenuController::~MenuController() {
    for (const auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    alive_.reset();
}

void MenuController::buildMenu() {
    mainMenu_->requestRebuild([this] { rebuildNow(); });
}

void MenuController::showMenu() {
    platform::KeySender::shared().rememberActiveWindow();
    mainMenu_->popup(QCursor::pos());
}

void MenuController::rebuildNow() {
    ++buildCount_;
    const auto specs = MenuModel::buildMenu(MenuModel::currentContext());
    mainMenu_->clear();
    favMenu_->clear();
    for (auto& submenu : builtSubmenus_) delete submenu.data();
    builtSubmenus_.clear();
    records_.clear();
    render(mainMenu_.get(), specs);
}

void MenuController::render(QMenu* menu, const std::vector<MenuItemSpec>& specs) {
    QAction* lastClip = nullptr;
    for (const auto& spec : specs) {
        switch (spec.kind) {
        case MenuItemSpec::Kind::Separator: menu->addSeparator(); break;
        case MenuItemSpec::Kind::Title: {
            QAction* title = menu->addAction(menuText(spec.title));
            title->setEnabled(false);
            if (!spec.image.empty()) title->setIcon(iconNamed(spec.image, spec.tint));
            break;
        }
        case MenuItemSpec::Kind::Item: {
            QAction* action = makeAction(menu, spec);
            if (spec.alternate && lastClip) {
                widgets::ClipMenu::setAlternate(lastClip, action);
            } else if (spec.submenu == MenuItemSpec::Submenu::Clip) {
                lastClip = action;
            }
            break;
        }
        }
    }
}

QAction* MenuController::makeAction(QMenu* menu, const MenuItemSpec& spec) {
    QString text = menuText(spec.title);
    if (!spec.keyEquivalent.empty()) text += QLatin1Char('\t') + shortcutText(spec);
    auto* action = menu->addAction(text);
    action->setEnabled(spec.enabled);
    if (spec.thumbnail) {
        const QByteArray encoded = QByteArray::fromStdString(*spec.thumbnail);
        const QImage image = QImage::fromData(QByteArray::fromBase64(encoded));
        if (!image.isNull()) action->setIcon(QIcon(QPixmap::fromImage(image)));
    } else if (!spec.image.empty()) {
        action->setIcon(iconNamed(spec.image, spec.tint));
    }
    if (spec.toolTip) action->setToolTip(QString::fromStdString(*spec.toolTip));
    if (spec.red) widgets::ClipMenu::setTextColor(action, QColor(Qt::red));
    if (!spec.keyEquivalent.empty()) {
        widgets::ClipMenu::setKeyEquivalent(action, QString::fromStdString(spec.keyEquivalent).front());
    }
    switch (spec.submenu) {
    case MenuItemSpec::Submenu::None: break;
    case MenuItemSpec::Submenu::Favourites:
        render(favMenu_, spec.children);
        action->setMenu(favMenu_);
        break;
    case MenuItemSpec::Submenu::Items: {
        auto* submenu = new widgets::ClipMenu(menu);
        builtSubmenus_.emplace_back(submenu);
        connect(submenu, &QMenu::hovered, this, &MenuController::highlighted);
        render(submenu, spec.children);
        action->setMenu(submenu);
        break;
    }
    case MenuItemSpec::Submenu::Clip: {
        auto* submenu = new widgets::ClipMenu(menu);  // filled when the item is highlighted
        builtSubmenus_.emplace_back(submenu);
        action->setMenu(submenu);
        widgets::ClipMenu::setChoosable(action, true);
        break;
    }
    }
    if (spec.action != MenuAction::None) {
        connect(action, &QAction::triggered, this, [this, spec] {
            // After the menu has closed and its event is done with.
            QTimer::singleShot(0, this, [this, spec] { dispatch(spec); });
        });
    }
    if (spec.submenu == MenuItemSpec::Submenu::Clip && spec.record) {
        auto record = spec.record;
        connect(action->menu(), &QMenu::aboutToShow, this, [this, action] { highlighted(action); });
        records_[action] = record;
    }
    return action;
}

void MenuController::highlighted(QAction* action) {
    const auto found = records_.find(action);
    if (found == records_.end() || !action->menu() || !action->menu()->isEmpty()) return;
    const auto specs =
        MenuModel::subMenu(*found->second, MenuModel::currentContext(), PluginTextProcessor::shared().listPlugins(),
                           ClipReminderHelper::avalilabeTypes());
    if (!specs) {
        action->setMenu(nullptr);
        return;
    }
    render(action->menu(), *specs);
}

void MenuController::dispatch(const MenuItemSpec& spec) {
    const HistoryModel empty;
    const HistoryModel& record = spec.record ? *spec.record : empty;
    switch (spec.action) {
    case MenuAction::None: break;
    case MenuAction::ClickItem: actions_.clickItem(record); break;
    case MenuAction::ShiftClickItem: actions_.shiftClickItem(record); break;
    case MenuAction::Plugin: actions_.plugin(record, spec.pluginBundleId); break;
    case MenuAction::Reminder: actions_.reminder(record, spec.reminderType.value_or(-1)); break;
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
