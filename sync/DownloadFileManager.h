#pragma once

#include "platform/Queues.h"
#include "service/RequestManager.h"
#include "service/http/HttpClient.h"
#include "store/history/HistoryModel.h"
#include "sync/FileTransfer.h"

namespace tessaly::sync {

// Fetches the content file of one clip from the service into tmp/<hash> as it arrives, undoes
// the type's flags from the last to the first ("enc": decrypted with the vault key, the
// download kept in encrypts/; "zip": unpacked, the archive kept in zips/) and moves the result
// into files/. Every move is a rename inside the data folder, so files/ never holds part of a
// file.
class DownloadFileManager : public service::RequestManager {
public:
    static DownloadFileManager& sharedInstance();
    DownloadFileManager();

    std::string methodURL() const override;
    std::string combinURL() const override;
    bool isContinueRequest() const override { return fileTransferAllowed(); }

    // Completion on the main queue: (nothing, nothing) when the content file is in place,
    // (nothing, error) otherwise. Prepares the files on the calling thread and starts the
    // transfer.
    void downloadHistory(const HistoryModel& record, FileTransferCompletion callback);

private:
    void answered(const HistoryModel& record, const std::optional<std::string>& tokenAtSend,
                  service::HttpResponse response, FileTransferCompletion callback);
    // Walks the flags over tmp/<hash>; true when the file there is the clip's content.
    bool undoFlags(const HistoryModel& record, const std::string& temporary);

    service::HttpClient requestManager_;
    platform::SerialQueue queue_;
};

}  // namespace tessaly::sync
