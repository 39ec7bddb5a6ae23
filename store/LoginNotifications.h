#pragma once

namespace tessaly {

// Posted on the main queue by the login state (no object).
inline constexpr const char* kUserLoginedNotification = "USER_LOGINED";
inline constexpr const char* kUserLogoutedNotification = "USER_LOGOUTED";
// Posted when the vault key has been stored or wiped (no object); a log-out posts it too.
inline constexpr const char* kZeroChangedNotification = "ZERO_CHANGED";

}  // namespace tessaly
