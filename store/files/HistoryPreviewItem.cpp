// The preview item of a clip record: its link is made by the content files, which stand above the
// record, so the member is defined here.
#include "store/history/HistoryModel.h"

#include "core/ClipText.h"
#include "store/files/ClipFileManager.h"

namespace tessaly {

std::optional<std::string> HistoryModel::previewItemURL() const {
    const auto link = ClipFileManager::sharedInstance().makePreviewLink(*this);
    if (!link) return std::nullopt;
    return fileURL(*link);
}

}  // namespace tessaly
