#include "service/RequestManager.h"

#include "core/BoundedJson.h"
#include "core/DeviceInfo.h"
#include "service/RequestSigning.h"
#include "service/ServiceSettings.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/DeviceToken.h"
#include "vault/ZeroManager.h"

#include <spdlog/spdlog.h>

namespace tessaly::service {

RequestChannel& RequestChannel::shared() {
    static RequestChannel channel;
    return channel;
}

RequestChannel::RequestChannel() : client_("json"), queue_("data manager") {}

RequestChannel::~RequestChannel() { client_.stop(); }

// The device token, version and device type are read once here, so a request object keeps the
// values of its construction even if it is sent later.
RequestManager::RequestManager(RequestChannel& channel)
    : channel_(channel), device_token_(deviceToken()), version_(appVersionString()), device_type_(deviceType()) {}

std::optional<std::string> RequestManager::user_token() const {
    return ConfigureManager::sharedInstance().loginUserToken();
}

std::string RequestManager::baseURL() {
    const auto settings = ServiceConfig::current();
    return settings ? settings->baseUrl : std::string();
}

// The two hashes are added only while the vault has them. For a request without a body this string
// is also what gets signed, so it must reach the client unchanged.
std::string RequestManager::combinURL() const {
    std::string url = methodURL();
    url += "?device_type=" + device_type_;
    url += "&device_token=" + device_token_;
    url += "&version=" + version_;
    url += "&encrypt=1&strhid=1";
    auto& vault = ZeroManager::sharedInstance();
    if (const auto keyHash = vault.currentKeyHash()) url += "&key_hash=" + *keyHash;
    if (const auto cipherHash = vault.currentCipherHash()) url += "&cipher_hash=" + *cipherHash;
    return url;
}

bool RequestManager::isContinueRequest() const { return ConfigureManager::sharedInstance().isLogined(); }

std::optional<nlohmann::json> RequestManager::parse(const Bytes&) { return std::nullopt; }

void RequestManager::request(Completion completion) {
    auto notSent = [&completion] {
        platform::MainQueue::shared().async([completion = std::move(completion)] {
            if (completion) completion(std::nullopt, kNotSentStatus, std::nullopt);
        });
    };
    const auto settings = ServiceConfig::current();
    if (!settings || !isContinueRequest()) return notSent();
    genPostData();
    HttpRequest http;
    http.method = httpMethod_;
    http.url = combinURL();
    const bool signedBody = httpBodyData_.has_value();
    const auto stamp = stampRequest(signedBody ? httpBodyData_ : std::optional<Bytes>(toBytes(http.url)));
    if (!stamp) return notSent();
    http.headers = jsonRequestHeaders(*stamp, signedBody);
    http.body = httpBodyData_;
    http.caFile = settings->caFile;
    http.connectTimeout = settings->connectTimeout;
    http.idleTimeout = settings->idleTimeout;
    http.deadline = settings->requestDeadline;
    http.maxBodyBytes = kMaxAnswerBytes;
    tokenAtSend_ = ConfigureManager::sharedInstance().loginUserToken();
    auto self = shared_from_this();
    channel_.client().start(std::move(http), channel_.queue(),
                            [self, completion = std::move(completion)](HttpResponse response) mutable {
                                self->complete(std::move(response), std::move(completion));
                            });
}

void RequestManager::complete(HttpResponse response, Completion completion) {
    spdlog::info("{} {} answered {}", httpMethod_, pathForLog(methodURL()), response.status);
    auto deliver = [&completion](std::optional<nlohmann::json> result, int status, std::optional<RequestError> error) {
        platform::MainQueue::shared().async([completion = std::move(completion), result = std::move(result), status,
                                             error = std::move(error)]() mutable {
            if (completion) completion(std::move(result), status, std::move(error));
        });
    };
    auto transferError = [&response]() -> std::optional<RequestError> {
        if (!response.error) return std::nullopt;
        return RequestError{"transfer", response.error->code, response.error->message};
    };
    if (response.status == 401) {
        ConfigureManager::sharedInstance().expireLoginToken(tokenAtSend_);
        return deliver(std::nullopt, 401, transferError());
    }
    if (response.error) return deliver(std::nullopt, response.status, transferError());
    if (response.body.empty()) return deliver(std::nullopt, response.status, RequestError{kRequestErrorDomain, 0, {}});
    auto result = parse(response.body);
    deliver(std::move(result), response.status, std::nullopt);
}

std::optional<nlohmann::json> jsonObjectOf(const Bytes& answer) {
    auto json = parseBoundedJson(answer);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

}  // namespace tessaly::service
