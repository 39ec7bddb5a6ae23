#pragma once

namespace tessaly {

// Posted on the main queue when a clip's content has just arrived (downloaded, or merged from the
// service with its whole text); the object is the clip's HistoryModel.
inline constexpr const char* kFileDownloadDoneNotification = "FILE_DOWNLOAD_DONE";

}  // namespace tessaly
