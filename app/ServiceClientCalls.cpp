/*
 * Forwards the shell's service calls to the service client. Each request gets a fresh manager,
 * kept in a member while it runs, and its result passes through one adapter that reshapes it into
 * a ServiceAnswer; the push channel calls go straight to the shared MQTT manager.
 */
#include "app/ServiceClientCalls.h"

#include "service/endpoints/CheckUpdateRequestManager.h"
#include "service/endpoints/InitRequestManager.h"
#include "service/push/MqttManager.h"

namespace tessaly {
namespace {

// An empty completion is accepted and the answer dropped. Of an error only the message is passed
// on.
service::RequestManager::Completion answerTo(ServiceCompletion completion) {
    return [completion = std::move(completion)](std::optional<nlohmann::json> result, int status,
                                                std::optional<service::RequestError> error) {
        if (!completion) return;
        completion(ServiceAnswer{std::move(result), status,
                                 error ? std::optional<std::string>(error->message) : std::nullopt});
    };
}

}  // namespace

void ServiceClientCalls::initRequest(ServiceCompletion completion) {
    initRequest_ = std::make_shared<service::InitRequestManager>();
    initRequest_->request(answerTo(std::move(completion)));
}

void ServiceClientCalls::checkVersion(ServiceCompletion completion) {
    versionRequest_ = std::make_shared<service::CheckUpdateRequestManager>();
    versionRequest_->request(answerTo(std::move(completion)));
}

void ServiceClientCalls::connectPushChannel() { service::MqttManager::sharedInstance().connect(); }

void ServiceClientCalls::closePushChannel() { service::MqttManager::sharedInstance().close(); }

}  // namespace tessaly
