#include "store/history/HistoryLimits.h"

#include "store/settings/ConfigureManager.h"

#include "core/Slot.h"

namespace tessaly {
namespace {

Slot<std::function<std::int32_t()>>& countSlot() {
    static Slot<std::function<std::int32_t()>> slot;
    return slot;
}

Slot<std::function<std::int64_t()>>& sizeSlot() {
    static Slot<std::function<std::int64_t()>> slot;
    return slot;
}

template <class T>
void fill(Slot<T>& slot, T value) {
    // Calling an empty std::function throws std::bad_function_call, so an empty one clears the
    // slot instead of being stored.
    if (value) {
        slot.install(std::move(value));
    } else {
        slot.reset();
    }
}

}  // namespace

std::int32_t HistoryLimits::maxHistoryCount() {
    const auto answer = countSlot().get();
    return answer ? (*answer)() : ConfigureManager::sharedInstance().maxHistoryCount();
}

std::optional<std::int32_t> HistoryLimits::knownMaxHistoryCount() {
    const auto answer = countSlot().get();
    return answer ? std::optional<std::int32_t>((*answer)())
                  : ConfigureManager::sharedInstance().knownMaxHistoryCount();
}

std::int64_t HistoryLimits::maxFileSize() {
    const auto answer = sizeSlot().get();
    return answer ? (*answer)() : ConfigureManager::sharedInstance().maxFileSize();
}

void HistoryLimits::install(std::function<std::int32_t()> maxHistoryCount, std::function<std::int64_t()> maxFileSize) {
    fill(countSlot(), std::move(maxHistoryCount));
    fill(sizeSlot(), std::move(maxFileSize));
}

}  // namespace tessaly
