#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly {

class HistoryModel;

// The answer of one request to the service: the parsed result, the HTTP status (-999 when the
// request was not sent) and the transport or parse error.
struct ServiceAnswer {
    std::optional<nlohmann::json> result;
    int status = 0;
    std::optional<std::string> error;
};
using ServiceCompletion = std::function<void(const ServiceAnswer&)>;

inline constexpr int kStatusNotSent = -999;

// What the application shell and the search panel ask of the service client. The service client
// installs its own at start-up; until then (and in a local-only installation) nothing leaves the
// machine: every request completes, queued on the main queue, as not sent (-999), and a deletion
// deletes the clip here only. Completions always run on the main queue.
class ServiceCalls {
public:
    virtual ~ServiceCalls() = default;

    // The start-up request; it applies a successful answer itself.
    virtual void initRequest(ServiceCompletion completion);
    // The version request; the result is {"code": n, "data": {"version": text}}.
    virtual void checkVersion(ServiceCompletion completion);
    // The incremental pull since the last answer; the answer is applied before the completion.
    virtual void pullStashwell(ServiceCompletion completion);
    // Sends the record's favourite value, read during the call.
    virtual void setFavourite(const HistoryModel& record, ServiceCompletion completion);
    // Deletes the clip everywhere. Here: every row of its hash and its content files, then
    // DATA_CHANGED and the completion, on the main queue.
    virtual void deleteClip(const HistoryModel& record, std::function<void()> completion);
    // The push channel.
    virtual void connectPushChannel() {}
    virtual void closePushChannel() {}

    static ServiceCalls& shared();
    static void install(std::unique_ptr<ServiceCalls> calls);
    // True once calls were installed over the local-only default.
    static bool isInstalled();

protected:
    // Queues the completion on the main queue with status -999.
    static void completeNotSent(ServiceCompletion completion);
    // The local part of a deletion, as described at deleteClip.
    static void deleteLocally(const HistoryModel& record, std::function<void()> completion);
};

}  // namespace tessaly
