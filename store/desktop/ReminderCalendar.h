#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tessaly {

struct ReminderItem {
    std::string uid;
    std::string title;
    std::optional<std::string> url;
    std::chrono::system_clock::time_point alarm;
    std::chrono::system_clock::time_point stamp;  // when the reminder was made
};

// An iCalendar object (CRLF lines folded at 75 octets, never inside a character) holding one
// VTODO with the title, the URL when there is one, and one display alarm at the alarm time (UTC).
std::string reminderCalendarText(const ReminderItem& item);

}  // namespace tessaly
