#include "core/FreedMemory.h"
#include "platform/desktop/GuiThread.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/PasteboardReading.h"
#include "platform/desktop/QtBytes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace tessaly::platform {

namespace {

std::shared_ptr<PasteboardContents> readClipboard(const QClipboard& clipboard) {
    const QMimeData* mime = clipboard.mimeData(QClipboard::Clipboard);
    if (!mime) return std::make_shared<PasteboardContents>();
    std::vector<std::string> types;
    for (const QString& format : mime->formats()) types.push_back(format.toStdString());
    return std::make_shared<PasteboardContents>(
        readOfferedContents(types, [mime](const std::string& type) -> std::optional<Bytes> {
            const QByteArray bytes = mime->data(QString::fromStdString(type));
            if (bytes.isNull()) return std::nullopt;
            return fromQByteArray(bytes);
        }));
}

// Change count and snapshot are written on the GUI thread only, where QClipboard reports every
// change (also our own writes); other threads read them without ever waiting for that thread.
class SystemPasteboard final : public Pasteboard {
public:
    SystemPasteboard() : clipboard_(QGuiApplication::clipboard()) {
        QObject::connect(clipboard_, &QClipboard::changed, &context_, [this](QClipboard::Mode mode) {
            if (mode != QClipboard::Clipboard) return;
            takeSnapshot();
            announceChange();
        });
        // What the clipboard holds at start-up counts as the first change.
        takeSnapshot();
    }

    std::int64_t changeCount() const override { return count_.load(std::memory_order_acquire); }

    std::shared_ptr<const PasteboardContents> contents() const override {
        std::lock_guard lock(mutex_);
        return snapshot_;
    }

    void write(const std::vector<PasteboardItem>& items, const std::optional<std::string>& hash) override {
        // Image renditions are made here, on the caller's thread; only the hand-over runs on the GUI thread.
        runOnGuiThread(&context_,
                       [this, representation = representationForWriting(items, hash)] { apply(representation); });
    }

private:
    void apply(const std::vector<PasteboardItem>& representation) {
        if (representation.empty()) {
            clipboard_->clear(QClipboard::Clipboard);
            return;
        }
        auto* mime = new QMimeData;
        for (const auto& item : representation) {
            mime->setData(QString::fromStdString(item.type), toQByteArray(item.data));
        }
        clipboard_->setMimeData(mime, QClipboard::Clipboard);
    }

    void takeSnapshot() {
        auto snapshot = readClipboard(*clipboard_);
        std::shared_ptr<const PasteboardContents> previous;
        {
            std::lock_guard lock(mutex_);
            snapshot->changeCount = count_.load(std::memory_order_relaxed) + 1;
            previous = std::move(snapshot_);
            snapshot_ = std::move(snapshot);
            count_.store(snapshot_->changeCount, std::memory_order_release);
        }
        // The last holder of a big copy's snapshot gives its memory back.
        const std::size_t previousSize = previous ? sizeOf(*previous) : 0;
        previous.reset();
        releaseFreedMemoryAfter(previousSize);
    }

    static std::size_t sizeOf(const PasteboardContents& contents) {
        return std::max(contents.string ? contents.string->size() : 0,
                        contents.image ? contents.image->data.size() : 0);
    }

    QClipboard* clipboard_;
    std::atomic<std::int64_t> count_{0};
    mutable std::mutex mutex_;
    std::shared_ptr<const PasteboardContents> snapshot_ = std::make_shared<PasteboardContents>();
    QObject context_;  // lives on the GUI thread: receives the change signal and queued writes; goes first
};

}  // namespace

std::unique_ptr<Pasteboard> makeSystemPasteboard() {
    if (!isGuiApplicationThread()) {
        spdlog::error("Pasteboard: the system clipboard must be created on the GUI thread of a QGuiApplication");
        return nullptr;
    }
    return std::make_unique<SystemPasteboard>();
}

}  // namespace tessaly::platform
