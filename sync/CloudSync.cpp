#include "sync/CloudSync.h"

#include "capture/HistoryService.h"
#include "capture/ServiceCalls.h"
#include "capture/SyncCalls.h"
#include "service/push/PushClipsManager.h"
#include "sync/FavouriteRequests.h"
#include "sync/FileLoop.h"
#include "sync/FileService.h"
#include "sync/FileTransfer.h"
#include "sync/ProgressManager.h"
#include "sync/PullStashwell.h"
#include "sync/PushLoops.h"
#include "sync/SyncManager.h"
#include "sync/TrafficManager.h"

#include <memory>

namespace tessaly::sync {
namespace {

class CloudSyncCalls : public SyncCalls {
public:
    void favouriteProcess() override { FavouriteService::sharedInstance().process(); }
    bool fetchContentFile(const HistoryModel& clip) override {
        HistoryModel row;
        row.set_file_hash(clip.file_hash());
        row.set_category(std::string(kCategoryHistory));
        if (!fileTransferAllowed() || !row.isExist()) return false;
        row.fetch();
        if (row.file_ready().value_or(0) != 1 || row.local_file_ok() == 1) return false;
        FileService::process();
        return true;
    }
    void syncWithType(const std::string& type) override { SyncManager::sharedInstance().syncWithType(type); }
    bool isSyncingWithType(const std::string& type) override {
        return SyncManager::sharedInstance().isSyncingWithType(type);
    }
    void registerGlobalProgress(std::weak_ptr<ProgressObserver> observer) override {
        ProgressManager::sharedInstance().registerGlobalProgress(std::move(observer));
    }
    std::string lightColor() override { return TrafficManager::sharedInstance().lightColor(); }
    bool isExceed() override { return TrafficManager::sharedInstance().isExceed(); }
};

// The refusal reason is not passed on: a change refused before sending gives neither a result nor
// an error.
ServiceAnswer answerOf(const service::PushOutcome& outcome) {
    ServiceAnswer answer;
    answer.status = outcome.status;
    if (outcome.copy) answer.result = outcome.copy->toDictionary();
    if (outcome.error) answer.error = outcome.error->message;
    return answer;
}

// The service calls of the client installed before, with the sync's own answers for the pull,
// favourite changes and deletions.
class CloudSyncServiceCalls : public ServiceCalls {
public:
    explicit CloudSyncServiceCalls(ServiceCalls& client) : client_(client) {}

    void initRequest(ServiceCompletion completion) override { client_.initRequest(std::move(completion)); }
    void checkVersion(ServiceCompletion completion) override { client_.checkVersion(std::move(completion)); }
    void connectPushChannel() override { client_.connectPushChannel(); }
    void closePushChannel() override { client_.closePushChannel(); }

    void pullStashwell(ServiceCompletion completion) override {
        auto pull = std::make_shared<PullStashwell>();
        pull->request([completion = std::move(completion)](std::optional<nlohmann::json> result, int status,
                                                           std::optional<service::RequestError> error) {
            // Only the message of the error is handed on; its domain and code are dropped.
            if (completion)
                completion(ServiceAnswer{std::move(result), status,
                                         error ? std::optional<std::string>(error->message) : std::nullopt});
        });
    }
    void setFavourite(const HistoryModel& record, ServiceCompletion completion) override {
        SetFavouriteRequestManager::sharedInstance().setFavourite(
            record, [completion = std::move(completion)](const service::PushOutcome& outcome) {
                if (completion) completion(answerOf(outcome));
            });
    }
    // The outcome is dropped, so the completion tells that the deletion has ended, not that it
    // succeeded.
    void deleteClip(const HistoryModel& record, std::function<void()> completion) override {
        service::PushClipsManager::sharedInstance().Del(
            record, [completion = std::move(completion)](const service::PushOutcome&) {
                if (completion) completion();
            });
    }

private:
    ServiceCalls& client_;  // installed instances live until exit
};

}  // namespace

// The order matters: the display is read from the sync calls in place so far, which the later
// install replaces, and has to be handed to ProgressManager before the new adapter answers for it.
// Meant to run once, since a second run would wrap the service calls again.
void installCloudSync() {
    installHistoryPushStep();
    FileService::install([] { FileLoop::sharedInstance().process(); });
    // A display registered with the shell before the sync was installed keeps its place.
    if (auto display = SyncCalls::shared().globalProgress())
        ProgressManager::sharedInstance().registerGlobalProgress(display);
    TrafficManager::sharedInstance();  // observes the pushed quota counters from now on
    SyncCalls::install(std::make_unique<CloudSyncCalls>());
    // The argument is evaluated before install runs, so the wrapper refers to the earlier client.
    // Looking up ServiceCalls::shared() inside the forwarding methods instead would make them call
    // themselves.
    ServiceCalls::install(std::make_unique<CloudSyncServiceCalls>(ServiceCalls::shared()));
}

void clearOnlineHistory(std::function<void(std::optional<std::int64_t> count)> completion) {
    auto request = std::make_shared<ClearHistoryRequestManager>();
    request->request([completion = std::move(completion)](std::optional<nlohmann::json> result, int,
                                                          std::optional<service::RequestError> error) {
        if (!completion) return;
        // ClearHistoryRequestManager::parse gives no result for an answer whose code is not 0, so
        // a refusal by the service is reported as a failure and not as zero clips.
        if (!result || error) return completion(std::nullopt);
        // A success that names no count is reported as 0, because an empty optional already stands
        // for failure.
        completion(service::integerOf(*result, "count").value_or(0));
    });
}

}  // namespace tessaly::sync
