#include "capture/ServiceCalls.h"

#include "core/Notifications.h"
#include "core/Replaceable.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "store/files/ClipFileManager.h"
#include "store/history/DBKeeper.h"
#include "store/history/HistoryModel.h"

namespace tessaly {

namespace {
Replaceable<ServiceCalls>& slot() {
    static Replaceable<ServiceCalls> instance([] { return std::make_unique<ServiceCalls>(); });
    return instance;
}
}  // namespace

ServiceCalls& ServiceCalls::shared() { return slot().get(); }
void ServiceCalls::install(std::unique_ptr<ServiceCalls> calls) { slot().install(std::move(calls)); }
bool ServiceCalls::isInstalled() { return slot().isInstalled(); }

void ServiceCalls::completeNotSent(ServiceCompletion completion) {
    if (!completion) return;
    // Queued although the answer is already known, so a caller gets its completion the same way as
    // from a real request.
    platform::MainQueue::shared().async([completion = std::move(completion)] {
        completion(ServiceAnswer{std::nullopt, kStatusNotSent, std::nullopt});
    });
}

void ServiceCalls::deleteLocally(const HistoryModel& record, std::function<void()> completion) {
    // The task runs after this call has returned, so it holds its own copy of the record instead
    // of the caller's reference.
    platform::MainQueue::shared().async([record = record.copy(), completion = std::move(completion)] {
        // A record without a hash deletes nothing, yet the notification and the completion still
        // follow.
        if (const auto& hash = record.file_hash()) {
            DBKeeper::deleteClipItem(*hash);
            ClipFileManager::sharedInstance().deleteFilesWithHistoryArray({record});
        }
        platform::NotificationCenter::defaultCenter().post(kDataChangedNotification);
        if (completion) completion();
    });
}

void ServiceCalls::initRequest(ServiceCompletion completion) { completeNotSent(std::move(completion)); }
void ServiceCalls::checkVersion(ServiceCompletion completion) { completeNotSent(std::move(completion)); }
void ServiceCalls::pullStashwell(ServiceCompletion completion) { completeNotSent(std::move(completion)); }
void ServiceCalls::setFavourite(const HistoryModel&, ServiceCompletion completion) {
    completeNotSent(std::move(completion));
}
void ServiceCalls::deleteClip(const HistoryModel& record, std::function<void()> completion) {
    deleteLocally(record, std::move(completion));
}

}  // namespace tessaly
