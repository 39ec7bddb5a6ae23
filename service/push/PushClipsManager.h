#pragma once

#include "platform/Queues.h"
#include "service/RequestManager.h"
#include "service/http/HttpClient.h"
#include "store/history/HistoryModel.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tessaly::service {

// Why a verb of the clip endpoint sent nothing.
enum class PushRefusal {
    None,
    Gate,            // nobody logged in, or no vault key
    LocalOnly,       // a deletion done here only (gate closed, or no service id)
    InFlight,        // the same clip is already on its way
    TooLarge,        // larger than the upload limit; its push mark is cleared
    NotEncryptable,  // the content must travel encrypted and the vault gives no ciphertext
    NoServiceId,     // an update of a clip the service does not know
    BadRecord,       // no usable clip hash
};

// How one call of a verb ended, handed to its callback on the main queue.
struct PushOutcome {
    enum class Kind { Refused, Answered, Failed };
    Kind kind = Kind::Refused;
    PushRefusal refusal = PushRefusal::None;
    int status = kNotSentStatus;
    // Answered: the decoded answer object and its code (0 when it has none).
    std::optional<nlohmann::json> answer;
    std::int64_t code = 0;
    // POST answered with code 0: the service's copy of the record.
    std::optional<HistoryModel> copy;
    std::optional<TransferError> error;

    bool refused() const { return kind == Kind::Refused; }
    bool succeeded() const { return kind == Kind::Answered && code == 0; }
};

// The client of the service's clip endpoint "/push/". Its verbs sign and send on a client of
// their own, handle answers on the "push manager" queue and complete on the main queue, exactly
// once per call and never inline. A verb that refuses sends nothing.
class PushClipsManager : public ClipRequestManager {
public:
    using Callback = std::function<void(std::optional<Bytes> answer, std::optional<TransferError> error)>;
    using OutcomeCallback = std::function<void(const PushOutcome&)>;

    static PushClipsManager& sharedInstance();
    PushClipsManager();
    ~PushClipsManager() override;  // the client stops before its completion queue goes

    // A user is logged in and the vault key is loaded.
    bool isContinueRequest() const override;
    std::string methodURL() const override;
    // The common query, then the login token.
    std::string combinURL() const override;
    // The clip endpoint is reached through its verbs only: completes at once as not sent.
    void request(Completion completion = {}) override;

    // Creates the clip on the service (or sends it again) and takes the service's ids, file
    // state and later favourite action into the local rows.
    void Post(const HistoryModel& record, OutcomeCallback callback);
    // Updates the service's copy (without content). An answer of -10 detaches the clip here, so
    // that the next push creates it again.
    void Put(const HistoryModel& record, OutcomeCallback callback);
    // Fetches the service's copy of the clip (history_id and file_hash of the record). Refuses
    // while the gate is closed, local-only, without a service id or for a malformed hash.
    void Get(const HistoryModel& record, Callback callback);
    // Deletes the clip on the service, then here; only here while the gate is closed or the
    // clip has no service id. Any code but 0 deletes nothing.
    void Del(const HistoryModel& record, OutcomeCallback callback);

private:
    // Enters the hash in the table unless it is there already.
    bool enter(std::map<std::string, HistoryModel>& table, const std::string& hash, const HistoryModel& record);
    void leave(std::map<std::string, HistoryModel>& table, const std::string& hash);
    void send(HttpRequest http, std::function<void(HttpResponse)> onAnswer);
    void onPostAnswer(HistoryModel record, HttpResponse response, const std::optional<std::string>& token,
                      OutcomeCallback callback);
    void onPutAnswer(const HistoryModel& record, HttpResponse response, const std::optional<std::string>& token,
                     OutcomeCallback callback);
    void onDelAnswer(const HistoryModel& record, HttpResponse response, OutcomeCallback callback);

    HttpClient client_;
    platform::SerialQueue queue_;
    std::mutex tasksMutex_;                             // guards both tables
    std::map<std::string, HistoryModel> postingTasks_;  // by hash and category
    std::map<std::string, HistoryModel> deletingTasks_;
};

// The record object a clip travels as, for a creation or a favourite change: the record's
// dictionary, with content and key hash under the current vault key when its type carries "enc".
// Nothing when such content cannot be encrypted.
std::optional<nlohmann::json> outgoingRecordObject(const HistoryModel& record);

// Strict readers of the record objects the service sends: an id may come as text or as a
// number; the counters must be integers. Anything else answers nothing.
std::optional<std::string> historyIdOf(const nlohmann::json& object);
std::optional<std::int64_t> integerOf(const nlohmann::json& object, const char* key);
std::optional<std::string> textOf(const nlohmann::json& object, const char* key);

}  // namespace tessaly::service
