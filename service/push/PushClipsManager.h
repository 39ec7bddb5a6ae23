#pragma once

#include "platform/Queues.h"
#include "service/RequestManager.h"
#include "service/http/HttpClient.h"
#include "store/history/HistoryModel.h"

#include <functional>
#include <optional>

namespace tessaly::service {

// The client of the service's clip endpoint "/push/". Its verbs sign and send on a client of
// their own, handle answers on the "push manager" queue and complete on the main queue with
// (answer, error). A verb that refuses completes with (nothing, nothing) and sends nothing.
class PushClipsManager : public ClipRequestManager {
public:
    using Callback = std::function<void(std::optional<Bytes> answer, std::optional<TransferError> error)>;

    static PushClipsManager& sharedInstance();
    PushClipsManager();

    // A user is logged in and the vault key is loaded.
    bool isContinueRequest() const override;
    std::string methodURL() const override;
    // The common query, then the login token.
    std::string combinURL() const override;
    // The clip endpoint is reached through its verbs only: completes at once as not sent.
    void request(Completion completion = {}) override;

    // Fetches the service's copy of the clip (history_id and file_hash of the record). Refuses
    // while the gate is closed, local-only, without a service id or for a malformed hash.
    void Get(const HistoryModel& record, Callback callback);

private:
    HttpClient client_;
    platform::SerialQueue queue_;
};

}  // namespace tessaly::service
