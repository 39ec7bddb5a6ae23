#include "service/IfaceManager.h"

#include "core/DeviceInfo.h"
#include "service/RequestManager.h"
#include "service/RequestSigning.h"
#include "service/ServiceSettings.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/DeviceToken.h"

#include <spdlog/spdlog.h>

namespace tessaly::service {

IfaceManager& IfaceManager::sharedInstance() {
    static IfaceManager manager;
    return manager;
}

IfaceManager::IfaceManager() : client_("remote calls"), queue_("ifacemanager") {}

IfaceManager::~IfaceManager() { client_.stop(); }

CommonParams IfaceManager::commonParams() {
    CommonParams common;
    // Without a login the user token stays unset.
    if (auto token = ConfigureManager::sharedInstance().loginUserToken()) common.set_user_token(*token);
    common.set_device_token(deviceToken());
    common.set_device_name(deviceName());
    common.set_device_type(deviceType());
    return common;
}

// On the main queue the block runs before deliver returns; from elsewhere it runs later.
void IfaceManager::deliver(std::function<void()> block) {
    auto& main = platform::MainQueue::shared();
    if (main.isCurrent())
        block();
    else
        main.async(std::move(block));
}

void IfaceManager::send(std::string method, std::optional<Bytes> body, RawCallback onAnswer) {
    queue_.async([this, method = std::move(method), body = std::move(body), onAnswer = std::move(onAnswer)]() mutable {
        const auto settings = ServiceConfig::current();
        if (!body) {
            spdlog::warn("remote call {}: the request lacks a required field; not sent", method);
            return onAnswer(std::nullopt, -1);
        }
        const auto stamp = settings ? stampRequest(body) : std::nullopt;
        if (!stamp) return onAnswer(std::nullopt, 0);
        HttpRequest http;
        http.method = "POST";
        http.url = settings->baseUrl + "/" + method + "/";
        http.headers = callHeaders(*stamp, true);
        http.body = std::move(body);
        http.caFile = settings->caFile;
        http.connectTimeout = settings->connectTimeout;
        http.idleTimeout = settings->idleTimeout;
        http.deadline = settings->requestDeadline;
        http.maxBodyBytes = kMaxAnswerBytes;
        auto tokenAtSend = ConfigureManager::sharedInstance().loginUserToken();
        client_.start(
            std::move(http), queue_,
            [method, tokenAtSend = std::move(tokenAtSend), onAnswer = std::move(onAnswer)](HttpResponse response) {
                spdlog::info("POST /{}/ answered {}", method, response.status);
                if (response.status == 401) {
                    ConfigureManager::sharedInstance().expireLoginToken(tokenAtSend);
                    return onAnswer(std::nullopt, 401);
                }
                if (response.status == -999) return onAnswer(std::nullopt, 0);
                onAnswer(std::move(response.body), response.status);
            });
    });
}

}  // namespace tessaly::service
