/*
 * Sends the selected clip to the clipboard, first saving a history copy of it when its category is
 * not history.
 */
#include "search/SearchPaste.h"

#include "capture/ClipController.h"
#include "store/history/HistoryModel.h"

namespace tessaly::search {

void copySelectedToClipboard(const HistoryModel* selected, ClipController& clips) {
    if (!selected) return;
    if (selected->category() != std::optional<std::string>(kCategoryHistory)) {
        HistoryModel history = selected->copy();
        history.set_category(std::string(kCategoryHistory));
        if (history.isExist()) {
            history.fetch();
            // Set after the fetch, so the selected record's mark is the one saved, whatever the
            // stored row held.
            history.set_favourite(selected->favourite());
        }
        history.save();
    }
    clips.sendToClipboard(*selected, nullptr);
}

}  // namespace tessaly::search
