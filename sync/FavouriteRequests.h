#pragma once

#include "platform/Queues.h"
#include "service/RequestManager.h"
#include "service/http/HttpClient.h"
#include "service/push/PushClipsManager.h"
#include "store/history/HistoryModel.h"

#include <functional>
#include <map>
#include <mutex>

namespace tessaly::sync {

// Tells the service that a clip's favourite value changed ("/set_favourite/", unsigned, as the
// service expects it). The answer is handled on the "set favourite" queue; the completion runs
// on the main queue, never inline. Refusals (gate, in flight, too large, content that cannot be
// encrypted) send nothing.
class SetFavouriteRequestManager : public service::RequestManager {
public:
    using Callback = std::function<void(const service::PushOutcome&)>;

    static SetFavouriteRequestManager& sharedInstance();
    SetFavouriteRequestManager();
    ~SetFavouriteRequestManager() override;  // the client stops before its completion queue goes

    bool isContinueRequest() const override;
    std::string methodURL() const override;
    // The common query and the login token, escaped once for the URL as sent.
    std::string combinURL() const override;
    // Reached through setFavourite only: completes at once as not sent.
    void request(Completion completion = {}) override;

    // The service's copy in `copy` on success. A service answer of -4 deletes the clip here.
    void setFavourite(const HistoryModel& record, Callback callback);

private:
    void onAnswer(const HistoryModel& record, service::HttpResponse response, Callback callback);

    service::HttpClient client_;
    platform::SerialQueue queue_;
    std::mutex mutex_;  // guards favouriteTask_
    std::map<std::string, HistoryModel> favouriteTask_;
};

// Asks the service to clear the account's non-favourite history ("/clear_history/", signed GET).
// Its result is the answer object when its code is 0; the caller then clears here.
class ClearHistoryRequestManager : public service::RequestManager {
public:
    std::string methodURL() const override;
    std::string combinURL() const override;
    std::optional<nlohmann::json> parse(const Bytes& answer) override;
};

}  // namespace tessaly::sync
