/*
 * Brings the service client up in a fixed order: settings, history push hook, push channel, then
 * connection and start-up request. The settings come first because a request made without them is
 * reported as not sent.
 */
#include "service/ServiceClient.h"

#include "service/ServiceSettings.h"
#include "service/endpoints/InitRequestManager.h"
#include "service/push/HistoryPushKick.h"
#include "service/push/MqttManager.h"
#include "store/settings/ConfigureManager.h"

#include <memory>

namespace tessaly::service {

void sendStartUpRequest() {
    // Replacing the pointer does not cancel an earlier request still in flight, which holds itself
    // through its callback.
    static std::shared_ptr<InitRequestManager> startUpRequest;
    startUpRequest = std::make_shared<InitRequestManager>();
    startUpRequest->request([](auto&&...) {});
}

void prepareServiceClient(std::function<void()> kickHistoryPush) {
    ServiceConfig::install(loadServiceSettings(serviceSettingsFiles()));
    HistoryPushKick::install(std::move(kickHistoryPush));
    MqttManager::sharedInstance();  // from now on a log-out closes the channel
}

void startServiceClient(std::function<void()> kickHistoryPush) {
    prepareServiceClient(std::move(kickHistoryPush));
    if (ConfigureManager::sharedInstance().isLogined()) MqttManager::sharedInstance().connect();
    sendStartUpRequest();
}

}  // namespace tessaly::service
