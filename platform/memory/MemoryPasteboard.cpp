#include "platform/memory/MemoryPasteboard.h"

#include "platform/desktop/PasteboardReading.h"

#include <algorithm>

namespace tessaly::platform {

std::int64_t MemoryPasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return contents_->changeCount;
}

std::shared_ptr<const PasteboardContents> MemoryPasteboard::contents() const {
    std::lock_guard lock(mutex_);
    return contents_;
}

void MemoryPasteboard::write(const std::vector<PasteboardItem>& items, const std::optional<std::string>& hash) {
    offer(representationForWriting(items, hash));
}

void MemoryPasteboard::offer(std::vector<PasteboardItem> items) {
    std::vector<std::string> types;
    for (const auto& item : items) types.push_back(item.type);
    auto contents = std::make_shared<PasteboardContents>(
        readOfferedContents(types, [&items](const std::string& type) -> std::optional<Bytes> {
            auto it =
                std::find_if(items.begin(), items.end(), [&](const PasteboardItem& item) { return item.type == type; });
            if (it == items.end()) return std::nullopt;
            return it->data;
        }));
    {
        std::lock_guard lock(mutex_);
        contents->changeCount = contents_->changeCount + 1;
        items_ = std::move(items);
        contents_ = std::move(contents);
    }
    changed();
}

void MemoryPasteboard::announceChanges(bool announce) { announces_ = announce; }

void MemoryPasteboard::changed() {
    if (announces_) announceChange();
}

void MemoryPasteboard::clear() { offer({}); }

std::vector<PasteboardItem> MemoryPasteboard::offeredItems() const {
    std::lock_guard lock(mutex_);
    return items_;
}

}  // namespace tessaly::platform
