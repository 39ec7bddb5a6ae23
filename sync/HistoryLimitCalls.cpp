/*
 * Builds the two limit requests, each with the common parameters, and hands them to IfaceManager
 * with the caller's callback, without interpreting the answer.
 */
#include "sync/HistoryLimitCalls.h"

#include "service/IfaceManager.h"

namespace tessaly::sync {

void fetchCloudHistoryLimits(std::function<void(std::optional<ConfigGetHistoryLimitResponse>, int)> callback) {
    ConfigGetHistoryLimitRequest request;
    *request.mutable_common() = service::IfaceManager::commonParams();
    service::IfaceManager::sharedInstance().request<ConfigGetHistoryLimitResponse>(request, std::move(callback));
}

// The limit goes out as given; this function does not touch local settings.
void setCloudHistoryLimit(std::int64_t limit,
                          std::function<void(std::optional<ConfigSetHistoryLimitResponse>, int)> callback) {
    ConfigSetHistoryLimitRequest request;
    *request.mutable_common() = service::IfaceManager::commonParams();
    request.set_limit(limit);
    service::IfaceManager::sharedInstance().request<ConfigSetHistoryLimitResponse>(request, std::move(callback));
}

}  // namespace tessaly::sync
