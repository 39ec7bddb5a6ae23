#pragma once

#include "core/Bytes.h"
#include "platform/Queues.h"
#include "service/http/HttpClient.h"
#include "service/proto/MessageCodec.h"
#include "service/proto/models.pb.h"

#include <functional>
#include <optional>
#include <string>

namespace tessaly::service {

// The client of the service's protobuf remote calls. A call posts the serialised request to the
// path its message names ("<base>/<method>/"), signed over the body, and calls back on the main
// thread with (the decoded answer or nothing, the HTTP status):
//   local-only, or no HTTP answer     (nothing, 0)
//   401                               the login of the call's time ended first; (nothing, 401)
//   an answer that does not decode    (nothing, -1)
//   otherwise                         (the answer, its status); no bytes decode as an empty answer
// A caller tests the status for 200 before it trusts `code`.
class IfaceManager {
public:
    using RawCallback = std::function<void(std::optional<Bytes> answer, int status)>;

    static IfaceManager& sharedInstance();
    IfaceManager();
    ~IfaceManager();  // the client stops before its completion queue goes

    // The installation and login fields every call carries; made anew for each call.
    static CommonParams commonParams();

    template <class Response, class Request>
    void request(const Request& message, std::function<void(std::optional<Response>, int)> callback) {
        Bytes body;
        const bool encoded = proto::encode(message, body) == proto::CodecError::None;
        send(message.method(), encoded ? std::optional<Bytes>(std::move(body)) : std::nullopt,
             [callback = std::move(callback)](std::optional<Bytes> answer, int status) {
                 std::optional<Response> response;
                 if (answer) {
                     Response decoded;
                     if (proto::decode(*answer, decoded) == proto::CodecError::None)
                         response = std::move(decoded);
                     else
                         status = -1;
                 }
                 deliver([callback, response = std::move(response), status]() mutable {
                     callback(std::move(response), status);
                 });
             });
    }

private:
    // `onAnswer` runs on "ifacemanager" with the bytes to decode (nothing when nothing is to be
    // decoded) and the status to report.
    void send(std::string method, std::optional<Bytes> body, RawCallback onAnswer);
    static void deliver(std::function<void()> block);

    HttpClient client_;
    platform::SerialQueue queue_;
};

}  // namespace tessaly::service
