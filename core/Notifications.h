#pragma once

namespace tessaly {

// Names of the notifications on the default notification centre.

// Posted (no object) after clips were stored, refreshed or removed: the status menu and the
// search panel reload.
inline constexpr const char* kDataChangedNotification = "DATA_CHANGED";
// Posted on the main queue by the login state (no object).
inline constexpr const char* kUserLoginedNotification = "USER_LOGINED";
inline constexpr const char* kUserLogoutedNotification = "USER_LOGOUTED";
// Posted when the vault key has been stored or wiped (no object); a log-out posts it too.
inline constexpr const char* kZeroChangedNotification = "ZERO_CHANGED";
// Posted on the main queue when a clip's content has just arrived (downloaded, or merged from the
// service with its whole text); the object is the clip's HistoryModel.
inline constexpr const char* kFileDownloadDoneNotification = "FILE_DOWNLOAD_DONE";
// Posted (no object) when the content-file loop finds nothing more to download.
inline constexpr const char* kAllFileDownloadDoneNotification = "ALL_FILE_DOWNLOAD_DONE";
// Posted on the main queue after clips the service deleted were removed here: another device
// deleted one clip (the object is its HistoryModel) or cleared the history (no object).
inline constexpr const char* kHistoryDeleteNotification = "history_delete";
// Posted on the main queue (no object) after a plug-in was installed from the plug-in store.
inline constexpr const char* kPluginChangedNotification = "NOTIF_PLUGIN_CHANGED";
// Posted on the "push manager" queue after a clip creation was answered, with the answer's
// `traffic` or `storage` member (an nlohmann::json) as object; observers hop to the main queue.
inline constexpr const char* kPushPostTrafficNotification = "NOTIF_PUSH_POST_TRAFFIC";
inline constexpr const char* kPushPostStorageNotification = "NOTIF_PUSH_POST_STORAGE";

// Posted on the main queue (no object) when the service refused an upload token because the
// account's upload quota is used up.
inline constexpr const char* kRefreshTrafficNotification = "REFRESH_TRAFFIC";

}  // namespace tessaly
