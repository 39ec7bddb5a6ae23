#pragma once

#include "core/Bytes.h"
#include "platform/Queues.h"
#include "service/http/HttpClient.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::service {

inline constexpr const char* kRequestErrorDomain = "com.stashwell";
inline constexpr int kNotSentStatus = -999;
// The largest answer a JSON request or a remote call takes; a larger one is a failed transfer.
// Answers carry clips' texts, each up to the 15 MiB content limit and larger once encrypted and
// in Base64 (with "\/" escapes, up to twice that again): one such clip must still arrive.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;

struct RequestError {
    std::string domain;  // "transfer" for a failed transfer, kRequestErrorDomain for an empty answer
    long code = 0;
    std::string message;
};

// What every JSON request shares: one HTTP client and the serial "data manager" queue on which
// transfers complete and answers are parsed.
class RequestChannel {
public:
    static RequestChannel& shared();
    RequestChannel();
    ~RequestChannel();  // the client stops before its completion queue goes

    HttpClient& client() { return client_; }
    platform::SerialQueue& queue() { return queue_; }

private:
    HttpClient client_;
    platform::SerialQueue queue_;
};

// Base of every JSON request to the service. An endpoint overrides methodURL, combinURL,
// genPostData, parse and isContinueRequest. Make request objects with std::make_shared: a
// request in flight holds its object until the completion has run.
//
// Completion (result, HTTP status, error), always asynchronously on the main queue:
//   not sent (gate NO, or local-only)   (nothing, -999, nothing)
//   no HTTP answer                      (nothing, -999, transfer error)
//   401                                 the login of the request's time ended first; (nothing, 401, error)
//   other status outside 200-299        (nothing, status, transfer error)
//   2xx, empty body                     (nothing, status, "com.stashwell" code 0)
//   2xx with a body                     (parse result, status, nothing)
class RequestManager : public std::enable_shared_from_this<RequestManager> {
public:
    using Completion = std::function<void(std::optional<nlohmann::json>, int, std::optional<RequestError>)>;

    explicit RequestManager(RequestChannel& channel = RequestChannel::shared());
    virtual ~RequestManager() = default;
    RequestManager(const RequestManager&) = delete;
    RequestManager& operator=(const RequestManager&) = delete;

    // Always the current login token.
    std::optional<std::string> user_token() const;
    const std::string& device_token() const { return device_token_; }
    const std::string& version() const { return version_; }
    const std::string& device_type() const { return device_type_; }
    const std::string& httpMethod() const { return httpMethod_; }
    const std::optional<Bytes>& httpBodyData() const { return httpBodyData_; }
    void setHttpBodyData(std::optional<Bytes> body) { httpBodyData_ = std::move(body); }

    // The service base address; "" while local-only.
    static std::string baseURL();
    virtual std::string methodURL() const { return {}; }
    // methodURL, then the common query. An endpoint appends its own parameters, values that are
    // free text form-encoded; the composed string is the URL as sent.
    virtual std::string combinURL() const;
    // Default: a user is logged in.
    virtual bool isContinueRequest() const;
    virtual void genPostData() {}
    // On the "data manager" queue; the default answers nothing.
    virtual std::optional<nlohmann::json> parse(const Bytes& answer);

    virtual void request(Completion completion = {});

protected:
    void setHttpMethod(std::string method) { httpMethod_ = std::move(method); }
    // The login token as it was when request() ran (for answers that end a login).
    const std::optional<std::string>& tokenAtSend() const { return tokenAtSend_; }

private:
    void complete(HttpResponse response, Completion completion);

    RequestChannel& channel_;
    std::string device_token_;
    std::string version_;
    std::string device_type_;
    std::string httpMethod_ = "GET";
    std::optional<Bytes> httpBodyData_;
    std::optional<std::string> tokenAtSend_;
};

// The base of the clip requests; adds nothing.
class ClipRequestManager : public RequestManager {
public:
    using RequestManager::RequestManager;
};

// A JSON object answer, or nothing for bytes that are not one or nest deeper than kMaxJsonDepth.
std::optional<nlohmann::json> jsonObjectOf(const Bytes& answer);

}  // namespace tessaly::service
