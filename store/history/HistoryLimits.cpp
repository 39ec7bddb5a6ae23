#include "store/HistoryLimits.h"

#include "store/ConfigureManager.h"

#include <mutex>

namespace tessaly {
namespace {

struct Installed {
    std::mutex mutex;
    std::function<std::int32_t()> maxHistoryCount;
    std::function<std::int64_t()> maxFileSize;
};

Installed& installed() {
    static Installed instance;
    return instance;
}

}  // namespace

std::int32_t HistoryLimits::maxHistoryCount() {
    std::function<std::int32_t()> answer;
    {
        std::lock_guard lock(installed().mutex);
        answer = installed().maxHistoryCount;
    }
    return answer ? answer() : ConfigureManager::sharedInstance().maxHistoryCount();
}

std::int64_t HistoryLimits::maxFileSize() {
    std::function<std::int64_t()> answer;
    {
        std::lock_guard lock(installed().mutex);
        answer = installed().maxFileSize;
    }
    return answer ? answer() : ConfigureManager::sharedInstance().maxFileSize();
}

void HistoryLimits::install(std::function<std::int32_t()> maxHistoryCount, std::function<std::int64_t()> maxFileSize) {
    std::lock_guard lock(installed().mutex);
    installed().maxHistoryCount = std::move(maxHistoryCount);
    installed().maxFileSize = std::move(maxFileSize);
}

}  // namespace tessaly
