#pragma once

namespace tessaly {

// Posted (no object) after clips were stored, refreshed or removed: the status menu and the
// search panel reload.
inline constexpr const char* kDataChangedNotification = "DATA_CHANGED";

}  // namespace tessaly
