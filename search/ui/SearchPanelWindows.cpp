#include "search/ui/SearchPanelWindows.h"

#include "search/ui/SearchWindowController.h"

#include <QCoreApplication>
#include <QTimer>

namespace tessaly::search {

void showSearchPanel() {
    // One turn later: a menu item's action runs while its menu is still closing, and the focus
    // it hands back must not reach the panel as a loss of focus.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { SearchWindowController::sharedInstance().show(); });
}

}  // namespace tessaly::search
