#include "service/push/PushClipsManager.h"

#include "core/ClipText.h"
#include "core/Hash.h"
#include "service/RequestSigning.h"
#include "service/ServiceSettings.h"
#include "store/settings/ConfigureManager.h"
#include "vault/ZeroManager.h"

#include <spdlog/spdlog.h>

namespace tessaly::service {
namespace {

void completeOnMain(PushClipsManager::Callback callback, std::optional<Bytes> answer,
                    std::optional<TransferError> error) {
    platform::MainQueue::shared().async(
        [callback = std::move(callback), answer = std::move(answer), error = std::move(error)]() mutable {
            if (callback) callback(std::move(answer), std::move(error));
        });
}

}  // namespace

PushClipsManager& PushClipsManager::sharedInstance() {
    static std::shared_ptr<PushClipsManager> manager = std::make_shared<PushClipsManager>();
    return *manager;
}

PushClipsManager::PushClipsManager() : client_("push manager"), queue_("push manager") {}

bool PushClipsManager::isContinueRequest() const {
    return ZeroManager::sharedInstance().state() != ZeroStateNone && ConfigureManager::sharedInstance().isLogined();
}

std::string PushClipsManager::methodURL() const { return baseURL() + "/push/"; }

std::string PushClipsManager::combinURL() const {
    return ClipRequestManager::combinURL() + "&user_token=" + urlencode(user_token().value_or(""));
}

void PushClipsManager::request(Completion completion) {
    platform::MainQueue::shared().async([completion = std::move(completion)] {
        if (completion) completion(std::nullopt, kNotSentStatus, std::nullopt);
    });
}

void PushClipsManager::Get(const HistoryModel& record, Callback callback) {
    const auto settings = ServiceConfig::current();
    const auto& hash = record.file_hash();
    if (!settings || !isContinueRequest() || !record.history_id() || !hash || !isClipHash(*hash))
        return completeOnMain(std::move(callback), std::nullopt, std::nullopt);
    HttpRequest http;
    http.url = combinURL() + "&history_id=" + urlencode(*record.history_id()) + "&file_hash=" + *hash;
    const auto stamp = stampRequest(toBytes(http.url));
    if (!stamp) return completeOnMain(std::move(callback), std::nullopt, std::nullopt);
    http.headers = callHeaders(*stamp, false);
    http.caFile = settings->caFile;
    http.connectTimeout = settings->connectTimeout;
    http.idleTimeout = settings->idleTimeout;
    client_.start(std::move(http), queue_, [callback = std::move(callback)](HttpResponse response) mutable {
        spdlog::info("GET /push/ answered {}", response.status);
        std::optional<Bytes> answer;
        if (!response.body.empty()) answer = std::move(response.body);
        completeOnMain(std::move(callback), std::move(answer), std::move(response.error));
    });
}

}  // namespace tessaly::service
