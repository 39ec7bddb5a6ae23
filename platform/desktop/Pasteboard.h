#pragma once

#include "platform/PasteboardTypes.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {

// The general clipboard. changeCount() and contents() may be called from any thread and never
// wait for the GUI thread; the count moves on every change of the clipboard's contents.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual std::int64_t changeCount() const = 0;
    virtual std::shared_ptr<const PasteboardContents> contents() const = 0;

    // Replaces the clipboard's contents with the items, each under the types Linux programs read
    // (see representationForWriting), plus "com.tessaly.hash" when a hash is given. No items and
    // no hash clears the clipboard.
    virtual void write(const std::vector<PasteboardItem>& items, const std::optional<std::string>& hash) = 0;

    // Calls the observer after each change that the clipboard announces, on the thread that
    // learns of it (the GUI thread for the system clipboard), right after changeCount() moved.
    // Keep it short: it must not wait for a capture. Owners that announce nothing are seen only
    // by polling the count. Once removeChangeObserver returns, the observer is not running and
    // never runs again.
    using ChangeObserver = std::function<void()>;
    std::uint64_t addChangeObserver(ChangeObserver observer);
    void removeChangeObserver(std::uint64_t token);

    // The process's clipboard: the installed one; otherwise, on first use, the system clipboard
    // when a QGuiApplication exists (make that first call on the GUI thread), else an in-memory one.
    static Pasteboard& general();
    static void install(std::unique_ptr<Pasteboard> pasteboard);

protected:
    void announceChange() const;

private:
    mutable std::mutex observersMutex_;  // held while observers run
    std::uint64_t nextObserver_ = 1;
    std::map<std::uint64_t, ChangeObserver> observers_;
};

// The system clipboard (the CLIPBOARD selection) through QClipboard. Create it on the GUI thread
// of a running QGuiApplication; its snapshot is refreshed there on every change. Writes from
// other threads are queued to the GUI thread.
std::unique_ptr<Pasteboard> makeSystemPasteboard();

// The representations written for a list of items:
// - "text/plain" (or "text/plain;charset=utf-8"): both of those types;
// - "text/uri-list": the URIs as "text/uri-list" (CRLF lines) and "x-special/gnome-copied-files";
// - "image/...": the image under its own type, plus a PNG rendition when none is given;
// - any other type as it stands; then "com.tessaly.hash" when a hash is given.
// A type is offered once (the first item of a type wins).
std::vector<PasteboardItem> representationForWriting(const std::vector<PasteboardItem>& items,
                                                     const std::optional<std::string>& hash);

}  // namespace tessaly::platform
