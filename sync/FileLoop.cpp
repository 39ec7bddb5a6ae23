/*
 * Drives content-file transfers one at a time. A step checks the login, takes a row from DBKeeper
 * and starts an upload or a download, with isRunning_ marking it as in flight and mutex_ guarding
 * the decision. The completion clears that flag first and, on success, queues another step on the
 * main queue.
 */
#include "sync/FileLoop.h"

#include "core/ClipText.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "store/history/DBKeeper.h"
#include "store/settings/ConfigureManager.h"
#include "sync/DownloadFileManager.h"
#include "sync/UploadFileManager.h"

namespace tessaly::sync {

FileLoop& FileLoop::sharedInstance() {
    static FileLoop instance;
    return instance;
}

bool FileLoop::isRunning() const {
    std::lock_guard lock(mutex_);
    return isRunning_;
}

void FileLoop::finished() {
    std::lock_guard lock(mutex_);
    isRunning_ = false;
}

void FileLoop::process() {
    std::lock_guard lock(mutex_);
    if (!ConfigureManager::sharedInstance().isLogined()) {
        isRunning_ = false;
        return;
    }
    // A trigger during a transfer is dropped, since a successful transfer looks for more work
    // itself.
    if (isRunning_) return;
    const auto row = DBKeeper::getFileProcessHistory();
    if (!row || !isKnowingType(row->type().value_or(""))) {
        isRunning_ = false;
        return;
    }
    // Set under the lock before the transfer starts. finished() takes the same non-recursive
    // mutex, so the completion must not run inline.
    isRunning_ = true;
    if (row->file_ready().value_or(0) == 0) {
        UploadFileManager::sharedInstance().upload(
            *row, [this](std::optional<nlohmann::json>, std::optional<service::RequestError> error) {
                finished();
                if (error) return;
                platform::MainQueue::shared().async([this] { next(); });
            });
        return;
    }
    DownloadFileManager::sharedInstance().downloadHistory(
        *row, [this, record = row->copy()](std::optional<nlohmann::json>, std::optional<service::RequestError> error) {
            finished();
            if (error) return;
            auto& center = platform::NotificationCenter::defaultCenter();
            center.postOnMain(kFileDownloadDoneNotification, record.copy());
            // Asked again after the download, so the all-done notice goes out only when no row is
            // left.
            if (!DBKeeper::getFileProcessHistory()) center.postOnMain(kAllFileDownloadDoneNotification);
            platform::MainQueue::shared().async([this] { next(); });
        });
}

}  // namespace tessaly::sync
