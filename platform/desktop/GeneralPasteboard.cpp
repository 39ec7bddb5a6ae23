/*
 * Holds the process-wide clipboard and the observer list that every Pasteboard shares. The
 * clipboard is chosen by a factory that prefers the system one and falls back to memory when
 * makeSystemPasteboard() gives null.
 */
#include "core/Replaceable.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/memory/MemoryPasteboard.h"

#include <spdlog/spdlog.h>

namespace tessaly::platform {

namespace {

Replaceable<Pasteboard>& generalSlot() {
    static Replaceable<Pasteboard> slot([]() -> std::unique_ptr<Pasteboard> {
        if (auto system = makeSystemPasteboard()) return system;
        spdlog::warn("Pasteboard: no system clipboard here; using one in memory");
        return std::make_unique<MemoryPasteboard>();
    });
    return slot;
}

}  // namespace

std::uint64_t Pasteboard::addChangeObserver(ChangeObserver observer) {
    std::lock_guard lock(observersMutex_);
    const std::uint64_t token = nextObserver_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void Pasteboard::removeChangeObserver(std::uint64_t token) {
    std::lock_guard lock(observersMutex_);
    observers_.erase(token);
}

// Observers run under the mutex, which is what makes removeChangeObserver wait for a running one.
// The mutex is not recursive, so an observer must not add or remove observers on the same
// pasteboard.
void Pasteboard::announceChange() const {
    std::lock_guard lock(observersMutex_);
    for (const auto& [token, observer] : observers_) observer();
}

Pasteboard& Pasteboard::general() { return generalSlot().get(); }
void Pasteboard::install(std::unique_ptr<Pasteboard> pasteboard) { generalSlot().install(std::move(pasteboard)); }

}  // namespace tessaly::platform
