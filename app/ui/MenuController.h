#pragma once

#include "app/MenuActions.h"
#include "app/MenuEntry.h"
#include "platform/NotificationCenter.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <vector>

class QAction;
class QMenu;

namespace tessaly {

namespace widgets {
class ClipMenu;
}

// The status menu: rebuilt from the menu model after every change of the clips, the login or
// the vault key (held back while the menu shows), each clip's submenu built when its item is
// first highlighted, and popped up at the mouse. GUI thread only.
class MenuController : public QObject {
    Q_OBJECT

public:
    // Observes history_delete, DATA_CHANGED, ZERO_CHANGED, USER_LOGINED, ALL_FILE_DOWNLOAD_DONE
    // and FILE_DOWNLOAD_DONE for its lifetime.
    explicit MenuController(MenuActions::Collaborators collaborators);
    ~MenuController() override;

    widgets::ClipMenu* mainMenu() const { return mainMenu_.get(); }
    widgets::ClipMenu* favMenu() const { return favMenu_; }
    MenuActions& actions() { return actions_; }

    // Rebuilds the menu now, or once after it closed when it shows.
    void buildMenu();
    // Notes the window the user works in (the paste goes back there), then shows the menu at
    // the mouse pointer and returns at once.
    void showMenu();
    // How many rebuilds ran (tests).
    int buildCount() const { return buildCount_; }

private:
    void rebuildNow();
    void render(QMenu* menu, const std::vector<MenuEntry>& entries);
    QAction* makeAction(QMenu* menu, const MenuEntry& entry);
    void highlighted(QAction* action);
    void dispatch(const MenuEntry& entry);

    std::unique_ptr<widgets::ClipMenu> mainMenu_;
    widgets::ClipMenu* favMenu_ = nullptr;  // a child of mainMenu_, rebuilt in place
    std::vector<QPointer<QMenu>> builtSubmenus_;
    std::map<QAction*, std::shared_ptr<const HistoryModel>> records_;  // clip items of this build
    MenuActions actions_;
    std::vector<platform::NotificationCenter::Token> observers_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    int buildCount_ = 0;
};

}  // namespace tessaly
