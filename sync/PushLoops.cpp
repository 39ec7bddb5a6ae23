/*
 * Sends marked rows one by one, for history through a step installed in HistoryService and for
 * favourites through FavouriteService. Each push ends in a completion that frees the busy state,
 * lets PushRules decide about the mark, and may queue another step. When no marked row is left,
 * the file loop is triggered.
 */
#include "sync/PushLoops.h"

#include "capture/HistoryService.h"
#include "platform/Queues.h"
#include "service/push/PushClipsManager.h"
#include "store/settings/ConfigureManager.h"
#include "sync/FileService.h"
#include "sync/PushRules.h"
#include "sync/PushSelection.h"

namespace tessaly::sync {
namespace {

using service::PushClipsManager;
using service::PushOutcome;

// Applies the loop's rule to the pushed row; true when the next step is to follow.
bool settle(HistoryModel row, AfterPush after) {
    // KeepAndGoOn falls through with the mark intact, so the row can be selected again on the
    // following step.
    if (after == AfterPush::Stop) return false;
    if (after == AfterPush::ClearAndGoOn) row.return_to_zero_change_count();
    return true;
}

// Returns true when a push was started, false when there was nothing to send.
bool historyStep() {
    auto row = nextMarkedRow(kCategoryHistory);
    if (!row) {
        FileService::process();
        return false;
    }
    auto& push = PushClipsManager::sharedInstance();
    // Remembered for the completion, which must judge the outcome by the rule of the verb that was
    // used.
    const bool update = row->history_id().has_value();
    auto finished = [row = row->copy(), update](const PushOutcome& outcome) {
        auto& loop = HistoryService::sharedInstance();
        // The busy state is released before the next process() is queued.
        loop.pushFinished();
        if (settle(row.copy(), update ? afterPut(outcome) : afterPost(outcome)))
            platform::MainQueue::shared().async([] { HistoryService::sharedInstance().process(); });
    };
    if (update)
        push.Put(*row, std::move(finished));
    else
        push.Post(*row, std::move(finished));
    return true;
}

}  // namespace

void installHistoryPushStep() { HistoryService::sharedInstance().setPushStep(historyStep); }

FavouriteService& FavouriteService::sharedInstance() {
    static FavouriteService service;
    return service;
}

void FavouriteService::process() {
    std::unique_lock lock(mutex_);
    if (!ConfigureManager::sharedInstance().isLogined()) {
        isRunning_ = false;
        return;
    }
    if (isRunning_) return;
    auto row = nextMarkedRow(kCategoryFavourite);
    if (!row) {
        // Released first so the hook does not run under mutex_.
        lock.unlock();
        FileService::process();
        return;
    }
    isRunning_ = true;
    // The verb completes on the main queue, never inline, so it may start under the lock.
    PushClipsManager::sharedInstance().Post(*row, [row = row->copy()](const PushOutcome& outcome) {
        auto& loop = FavouriteService::sharedInstance();
        // Must precede the queued step, because process() returns at once while the flag is set.
        loop.setIsRunning(false);
        if (settle(row.copy(), afterPost(outcome)))
            platform::MainQueue::shared().async([] { FavouriteService::sharedInstance().process(); });
    });
}

bool FavouriteService::isRunning() const {
    std::lock_guard lock(mutex_);
    return isRunning_;
}

void FavouriteService::setIsRunning(bool running) {
    std::lock_guard lock(mutex_);
    isRunning_ = running;
}

}  // namespace tessaly::sync
