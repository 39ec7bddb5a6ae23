#pragma once

#include "core/Bytes.h"
#include "platform/Queues.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::service {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::optional<Bytes> body;
    std::optional<std::string> caFile;
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds idleTimeout{60000};
    // The whole transfer, from the start to the last byte of the answer, ends failed past this
    // (an answer trickled slowly enough never trips the idle time). Unset: defaultDeadline().
    std::optional<std::chrono::milliseconds> deadline;
    // An answer body larger than this ends the transfer as failed, as soon as the announced
    // length or the bytes received pass it, also for an answer written to bodyFile. Unset:
    // kDefaultMaxBodyBytes.
    std::optional<std::size_t> maxBodyBytes;
    // A multipart form (POST) in place of the body: the text fields in this order, then the file
    // part, read from disk while it is sent.
    struct FormFile {
        std::string field;
        std::string path;
        std::string fileName;
        std::string contentType;
    };
    std::vector<std::pair<std::string, std::string>> formFields;
    std::optional<FormFile> formFile;
    // The answer body goes to this file (created or truncated, mode 0600) as it arrives, and
    // HttpResponse::body stays empty. A file that cannot be opened fails the transfer.
    std::optional<std::string> bodyFile;
    // Download progress (received, expected; expected 0 while unknown), on the client's thread.
    std::function<void(std::int64_t, std::int64_t)> progress;
};

// The answer cap of a request that sets none: room for any JSON answer or remote call.
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{16} << 20;
// The deadline of a request that sets none: a minute, plus the time the bytes it may move take at
// 64 KiB/s: its body or form file, and an answer up to its cap when it sets a cap of its own or
// goes to a file (a plain JSON answer adds nothing).
std::chrono::milliseconds defaultDeadline(const HttpRequest& request);

// A failed transfer. The text never carries the URL (tokens travel in queries).
struct TransferError {
    // The libcurl code (CURLE_FILESIZE_EXCEEDED for an answer over its cap, CURLE_OPERATION_TIMEDOUT
    // past the deadline), or the HTTP status for an answer outside 200-299.
    long code = 0;
    bool httpStatus = false;
    std::string message;
};

struct HttpResponse {
    int status = -999;  // -999 when no HTTP answer arrived
    Bytes body;
    std::optional<TransferError> error;  // also set for every status outside 200-299
};

// One HTTP client: a libcurl multi handle driven by a worker thread of its own. Only http and
// https; no redirect is followed (a 3xx is a failed transfer with its status); verification on;
// the request's CA file is added to the system's roots. Completions run on the given queue.
class HttpClient {
public:
    using Completion = std::function<void(HttpResponse)>;

    explicit HttpClient(std::string name);
    ~HttpClient();  // stops (below)
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // After stop() nothing more is sent and no completion is queued.
    void start(HttpRequest request, platform::SerialQueue& completionQueue, Completion completion);
    // Cancels what is in flight, without completions, and ends the client's thread. An owner
    // whose completion queue is destroyed before the client calls it first, so that the thread
    // never queues onto a queue that is gone.
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tessaly::service
