#include "search/ui/SearchPanelWindows.h"

#include "search/ui/SearchWindowController.h"

namespace tessaly::search {

void showSearchPanel() { SearchWindowController::sharedInstance().show(); }

}  // namespace tessaly::search
