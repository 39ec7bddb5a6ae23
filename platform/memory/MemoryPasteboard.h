#pragma once

#include "platform/desktop/Pasteboard.h"

#include <atomic>
#include <mutex>

namespace tessaly::platform {

// The in-memory clipboard for tests. It starts empty with a change count of 0; every write,
// offer and clear moves the count by one. Thread-safe. Like an owner that announces nothing, it
// tells its change observers only once asked to (announceChanges), after the count moved.
class MemoryPasteboard : public Pasteboard {
public:
    std::int64_t changeCount() const override;
    std::shared_ptr<const PasteboardContents> contents() const override;
    // Offers representationForWriting(items, hash), as the system clipboard does.
    void write(const std::vector<PasteboardItem>& items, const std::optional<std::string>& hash) override;

    // Another program copies: exactly these types are offered.
    void offer(std::vector<PasteboardItem> items);
    // The owner went away: nothing is offered.
    void clear();
    void announceChanges(bool announce);
    // The types currently offered, with their bytes.
    std::vector<PasteboardItem> offeredItems() const;

private:
    void changed();

    std::atomic<bool> announces_{false};
    mutable std::mutex mutex_;
    std::vector<PasteboardItem> items_;
    std::shared_ptr<const PasteboardContents> contents_ = std::make_shared<PasteboardContents>();
};

}  // namespace tessaly::platform
