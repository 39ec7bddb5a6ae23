/*
 * Runs HTTP transfers in the background, on one worker thread per client. start() wraps the
 * request in a Transfer and appends it to `incoming`; run() takes it from there, setUp() gives it
 * a curl easy handle, and `running` owns it until finish() builds the response and queues the
 * completion. The mutex guards these two containers while the worker lives, and the easy handles
 * belong to the worker alone until stop() has joined it. start() and stop() reach the worker
 * through curl_multi_wakeup, which libcurl allows from another thread.
 */
#include "service/http/HttpClient.h"

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace tessaly::service {
namespace {

// The global set-up has to be complete before other curl calls; call_once also makes a second
// client built at the same moment wait for it.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl keeps raw pointers to this object and into its request, so it is held by unique_ptr: moving
// it between containers leaves its address unchanged.
struct Transfer {
    HttpRequest request;
    platform::SerialQueue* queue = nullptr;
    HttpClient::Completion completion;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* form = nullptr;
    std::FILE* sink = nullptr;
    bool sinkFailed = false;
    std::size_t cap = kDefaultMaxBodyBytes;
    std::size_t received = 0;  // answer bytes taken, in memory or in the sink
    bool tooLarge = false;
    bool outOfMemory = false;
    Bytes answer;
};

// Returning less than it was given ends the transfer with a write error; nothing may throw
// through libcurl.
size_t collect(char* data, size_t size, size_t count, void* target) noexcept {
    auto* transfer = static_cast<Transfer*>(target);
    const std::size_t length = size * count;
    if (transfer->sinkFailed || transfer->tooLarge || transfer->outOfMemory) return 0;
    // `received` never exceeds `cap`, so the subtraction cannot wrap, as adding `length` first
    // could. With a cap of 100 and 90 received, 10 more bytes pass and 11 are refused.
    if (length > transfer->cap - transfer->received) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->received += length;
    if (transfer->sink) {
        if (std::fwrite(data, size, count, transfer->sink) == count) return length;
        transfer->sinkFailed = true;
        return 0;
    }
    try {
        transfer->answer.insert(transfer->answer.end(), reinterpret_cast<std::uint8_t*>(data),
                                reinterpret_cast<std::uint8_t*>(data) + length);
    } catch (const std::bad_alloc&) {
        transfer->outOfMemory = true;
        // The bytes gathered so far are dropped, since the transfer is about to end as failed.
        transfer->answer = Bytes();
        return 0;
    }
    return length;
}

// Installed only when the request has a progress function, so the call needs no check. A non-zero
// return makes curl abort the transfer, which finish() then reports as a curl error.
int reportProgress(void* target, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) noexcept {
    auto* transfer = static_cast<Transfer*>(target);
    try {
        transfer->request.progress(static_cast<std::int64_t>(received), static_cast<std::int64_t>(expected));
    } catch (const std::exception& error) {
        spdlog::warn("a transfer's progress report failed ({}); the transfer is abandoned", error.what());
        return 1;
    }
    return 0;
}

// Bytes the request will send, for the deadline only: a form file takes precedence over a body,
// its text fields are not counted, and a file whose size cannot be read counts as 0.
std::uintmax_t uploadBytes(const HttpRequest& request) {
    if (request.formFile) {
        std::error_code error;
        const auto size = std::filesystem::file_size(request.formFile->path, error);
        return error ? 0 : size;
    }
    return request.body ? request.body->size() : 0;
}

// Frees what hangs on the transfer except the easy handle, which the caller cleans up afterwards.
// curl must no longer be running the transfer, because it reads the header list and the form and
// writes to the sink.
void release(Transfer& transfer) {
    curl_slist_free_all(transfer.headers);
    transfer.headers = nullptr;
    if (transfer.form) curl_mime_free(transfer.form);
    transfer.form = nullptr;
    if (transfer.sink) std::fclose(transfer.sink);
    transfer.sink = nullptr;
}

}  // namespace

// The division drops part seconds. A plain request with a 1 MiB body gets 60 + 16 = 76 s; a GET
// into a bodyFile with the default 16 MiB cap gets 60 + 256 = 316 s.
std::chrono::milliseconds defaultDeadline(const HttpRequest& request) {
    constexpr std::uintmax_t kSlowestBytesPerSecond = 64 * 1024;
    std::uintmax_t bytes = uploadBytes(request);
    if (request.bodyFile || request.maxBodyBytes) bytes += request.maxBodyBytes.value_or(kDefaultMaxBodyBytes);
    return std::chrono::minutes(1) + std::chrono::seconds(bytes / kSlowestBytesPerSecond);
}

struct HttpClient::State {
    std::string name;
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> incoming;
    // Keyed by the easy handle, because that is what curl's completion message names.
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    std::atomic<bool> stopping{false};
    std::thread worker;

    // Runs on the worker before the handle joins the multi handle. The string options are copied
    // by curl; the body, the header list and the Transfer itself are not, and must outlive the
    // transfer.
    void setUp(Transfer& transfer) {
        CURL* easy = curl_easy_init();
        transfer.easy = easy;
        const auto& request = transfer.request;
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (request.caFile) curl_easy_setopt(easy, CURLOPT_CAINFO, request.caFile->c_str());
        // Keeps curl from using signals for time-outs, which does not work in a program with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
        // Idle: less than one byte a second for the whole idle time ends the transfer.
        const long idleSeconds = std::max<long>(1, static_cast<long>((request.idleTimeout.count() + 999) / 1000));
        // The idle time is rounded up to whole seconds, 1500 ms giving 2. It is at least 1,
        // because 0 would switch the check off.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idleSeconds);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(request.deadline.value_or(defaultDeadline(request)).count()));
        transfer.cap = request.maxBodyBytes.value_or(kDefaultMaxBodyBytes);
        // An announced length over the cap is refused before the body starts.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.cap));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

        // Only the caller's headers: curl's own Accept, Expect and form Content-Type are withdrawn.
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Expect:");
        headers = curl_slist_append(headers, "Accept:");
        // A form keeps curl's Content-Type, as that header carries the boundary between the parts.
        if (request.body && !request.formFile) headers = curl_slist_append(headers, "Content-Type:");
        for (const auto& [field, value] : request.headers)
            headers = curl_slist_append(headers, (field + ": " + value).c_str());
        transfer.headers = headers;
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

        if (request.method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
        } else if (request.method != "GET") {
            // Replaces only the method word; the body options below still decide how the data is
            // sent.
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        if (request.formFile) {
            setUpForm(transfer);
        } else if (request.body) {
            // The explicit size lets the body contain zero bytes; without it curl would measure
            // the data as a C string.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
        }
        if (request.bodyFile) {
            // The mode applies only when the file is created. An open failure is just noted here:
            // the transfer still runs, collect() refuses the first bytes, and finish() reports the
            // failure even if the answer has no body.
            const int fd = ::open(request.bodyFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            transfer.sink = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
            if (!transfer.sink) {
                if (fd >= 0) ::close(fd);
                transfer.sinkFailed = true;
            }
        }
        if (request.progress) {
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, reportProgress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
            // curl leaves the progress function uncalled unless this is switched off.
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        }
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    }

    static void setUpForm(Transfer& transfer) {
        const auto& request = transfer.request;
        curl_mime* form = curl_mime_init(transfer.easy);
        for (const auto& [name, value] : request.formFields) {
            curl_mimepart* part = curl_mime_addpart(form);
            curl_mime_name(part, name.c_str());
            curl_mime_data(part, value.data(), value.size());
        }
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, request.formFile->field.c_str());
        curl_mime_filedata(part, request.formFile->path.c_str());
        // Has to follow curl_mime_filedata, which sets the part's file name to the last component
        // of the local path.
        curl_mime_filename(part, request.formFile->fileName.c_str());
        curl_mime_type(part, request.formFile->contentType.c_str());
        transfer.form = form;
        curl_easy_setopt(transfer.easy, CURLOPT_MIMEPOST, form);
    }

    // Worker only. Takes the transfer out of `running`, turns its outcome into a response and
    // frees its curl resources.
    void finish(CURL* easy, CURLcode result) {
        std::unique_ptr<Transfer> transfer;
        {
            std::lock_guard lock(mutex);
            auto it = running.find(easy);
            if (it == running.end()) return;
            transfer = std::move(it->second);
            running.erase(it);
        }
        curl_multi_remove_handle(multi, easy);
        HttpResponse response;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // Buffered bytes may reach the disk only now, so a full disk can first show here.
        if (transfer->sink && std::fflush(transfer->sink) != 0) transfer->sinkFailed = true;
        // The transfer's own flags are tested before curl's result, because a refusal by collect()
        // reaches curl as a mere write error.
        if (transfer->tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            response.status = -999;
            response.error = TransferError{static_cast<long>(CURLE_FILESIZE_EXCEEDED), false,
                                           "the answer is larger than " + std::to_string(transfer->cap) + " bytes"};
        } else if (transfer->outOfMemory) {
            response.status = -999;
            response.error = TransferError{static_cast<long>(CURLE_OUT_OF_MEMORY), false, "no memory for the answer"};
        } else if (transfer->sinkFailed) {
            response.status = -999;
            response.error = TransferError{static_cast<long>(CURLE_WRITE_ERROR), false, "cannot write the answer file"};
        } else if (result != CURLE_OK) {
            // A transfer cut short (time-out, closed connection) has no usable HTTP answer.
            response.status = -999;
            response.error = TransferError{static_cast<long>(result), false, curl_easy_strerror(result)};
        } else {
            response.status = status > 0 ? static_cast<int>(status) : -999;
            if (status < 200 || status > 299)
                response.error = TransferError{status, true, "HTTP status " + std::to_string(status)};
        }
        // Set for failures too: an HTTP error keeps its body, and a transfer cut short may leave a
        // partial one.
        response.body = std::move(transfer->answer);
        // Closes the answer file before the completion is queued, so the completion finds it fully
        // written.
        release(*transfer);
        curl_easy_cleanup(easy);
        auto completion = std::move(transfer->completion);
        if (completion)
            transfer->queue->async([completion = std::move(completion), response = std::move(response)]() mutable {
                completion(std::move(response));
            });
    }

    // Each pass adopts new requests, lets curl work, finishes what is done and waits. `stopping`
    // is tested between passes only, so every adopted transfer has reached `running` by the time
    // the loop ends.
    void run() {
        while (!stopping) {
            std::deque<std::unique_ptr<Transfer>> fresh;
            {
                std::lock_guard lock(mutex);
                fresh.swap(incoming);
            }
            for (auto& transfer : fresh) {
                setUp(*transfer);
                // Read before the move below, which leaves `transfer` null.
                CURL* easy = transfer->easy;
                {
                    std::lock_guard lock(mutex);
                    running.emplace(easy, std::move(transfer));
                }
                curl_multi_add_handle(multi, easy);
            }
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            int left = 0;
            // The message is invalid once its handle is removed, so finish() receives the handle
            // and the result by value.
            while (CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
            // Waits for socket activity, at most 500 ms. A wakeup sent before the wait begins
            // still ends it, so a request queued just now is not delayed.
            curl_multi_poll(multi, nullptr, 0, 500, nullptr);
        }
    }
};

HttpClient::HttpClient(std::string name) : state_(std::make_shared<State>()) {
    initCurlOnce();
    state_->name = std::move(name);
    state_->multi = curl_multi_init();
    state_->worker = std::thread([state = state_] { state->run(); });
}

HttpClient::~HttpClient() {
    stop();
    curl_multi_cleanup(state_->multi);
}

// Joins the worker, so it must not be called from a progress function, which runs on that thread.
// A later call returns at once.
void HttpClient::stop() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->stopping = true;
    }
    curl_multi_wakeup(state_->multi);
    if (state_->worker.joinable()) state_->worker.join();
    // The worker has ended and start() refuses new work, so the containers need no lock from here
    // on.
    for (auto& [easy, transfer] : state_->running) {
        curl_multi_remove_handle(state_->multi, easy);
        release(*transfer);
        curl_easy_cleanup(easy);
    }
    state_->running.clear();
    // These never reached setUp(), so they own no curl resources.
    state_->incoming.clear();
}

void HttpClient::start(HttpRequest request, platform::SerialQueue& completionQueue, Completion completion) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->queue = &completionQueue;
    transfer->completion = std::move(completion);
    {
        std::lock_guard lock(state_->mutex);
        // Tested under the lock stop() takes to set the flag: a request is either queued before
        // the stop or dropped here without a completion.
        if (state_->stopping) return;
        state_->incoming.push_back(std::move(transfer));
    }
    curl_multi_wakeup(state_->multi);
}

}  // namespace tessaly::service
