#pragma once

#include "platform/Queues.h"
#include "service/RequestManager.h"
#include "service/http/HttpClient.h"
#include "store/history/HistoryModel.h"
#include "sync/FileTransfer.h"

namespace tessaly::sync {

// Asks the service for a one-time token to put one clip's file into object storage.
class GetUploadTokenManager : public service::RequestManager {
public:
    explicit GetUploadTokenManager(HistoryModel history) : history_(std::move(history)) {}

    const HistoryModel& history() const { return history_; }
    std::string methodURL() const override;
    std::string combinURL() const override;
    bool isContinueRequest() const override { return fileTransferAllowed(); }
    std::optional<nlohmann::json> parse(const Bytes& answer) override { return service::jsonObjectOf(answer); }

private:
    HistoryModel history_;
};

// Uploads the content file of one clip: an upload token from the service, then (encrypted with
// the vault key when the type says "enc", its zip copy when it says "zip") a form post to the
// storage host that the token names. The storage fields of the token are credentials: never
// logged.
class UploadFileManager {
public:
    static UploadFileManager& sharedInstance();
    UploadFileManager();

    // Completion on the main queue: (the storage host's JSON answer or nothing, nothing) on
    // success, (nothing, error) on failure.
    void upload(const HistoryModel& record, FileTransferCompletion callback);

private:
    void send(const HistoryModel& record, const nlohmann::json& token, FileTransferCompletion callback);

    service::HttpClient requestManager_;
    platform::SerialQueue upload_queue_;
};

}  // namespace tessaly::sync
