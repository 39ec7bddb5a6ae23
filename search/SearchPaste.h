#pragma once

namespace tessaly {
class ClipController;
class HistoryModel;
}  // namespace tessaly

namespace tessaly::search {

// Puts the selected clip on the clipboard, as the status menu's click does: a favourite record
// first gets (or refreshes) its history row carrying its favourite mark. Nothing without a clip.
void copySelectedToClipboard(const HistoryModel* selected, ClipController& clips);

}  // namespace tessaly::search
