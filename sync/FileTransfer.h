#pragma once

#include "service/RequestManager.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace tessaly::sync {

inline constexpr const char* kDownloadErrorDomain = "com.tessaly.download";
inline constexpr const char* kUploadErrorDomain = "com.tessaly.upload";

// Completion of one content-file transfer, on the main queue: (result or nothing, error or
// nothing). The error's message is the failure's "error" text where there is one.
using FileTransferCompletion =
    std::function<void(std::optional<nlohmann::json> result, std::optional<service::RequestError> error)>;

// Logged in and the vault key holder not empty: the gate of the file transfers.
bool fileTransferAllowed();

// Whether an upload token may send the file to this storage host: an https URL always, a plain
// http one only when the service itself is reached over plain http (a test's or a closed
// network's deployment). Any other form is refused.
bool storageHostAllowed(const std::string& host, const std::string& baseUrl);

// Queues the completion on the main queue.
void completeOnMain(FileTransferCompletion completion, std::optional<nlohmann::json> result,
                    std::optional<service::RequestError> error);

}  // namespace tessaly::sync
