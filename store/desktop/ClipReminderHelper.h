#pragma once

#include "store/history/HistoryModel.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessaly {

// Reminders of text clips: the choices of a clip's menu and the reminder itself, an iCalendar
// to-do with one alarm that is written into tmp and handed to the user's calendar application.
// Where no calendar application exists, the program keeps the reminder itself (ReminderKeeper).
//
// Choices: 0 "稍后提醒" (start of the current minute + 35 minutes), 1 "中午提醒" (today 12:00,
// offered until 11:59), 2 "晚上提醒" (today 20:00, offered until 17:59), 3 "明天提醒" (tomorrow
// 09:00). Times are local, built from the current date and time without seconds and normalised
// by the calendar (minute 70 is the next hour's minute 10, day 32 the next month's first day).
class ClipReminderHelper {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    // Answers whether the user lets the program add reminders; false writes nothing.
    using AccessRequest = std::function<bool()>;

    // The choices offered now, ascending.
    static std::vector<std::int64_t> avalilabeTypes();
    // "" for a number outside 0 to 3.
    static std::string stringFromType(std::int64_t type);
    // The alarm time; now for a number outside 0 to 3.
    static TimePoint dateFromType(std::int64_t type);

    // Answers whether a calendar application takes the reminder's file (text/calendar).
    using CalendarCheck = std::function<bool()>;

    // Adds the reminder for the clip's text (the URL too for a link clip) and reports through a
    // user notice: "已成功添加提醒" once the calendar file is handed over, or, with no calendar
    // application, once the program keeps the reminder itself; "添加提醒 失败!" when access is
    // refused or the reminder can be neither handed over nor kept. Runs on the caller's thread.
    static void addReminderItem(const HistoryModel& record, std::int64_t type);

    // The times come from core/Clock. An empty request puts back the default, access always
    // granted (this desktop has no reminders permission of its own).
    static void setAccessRequest(AccessRequest request);
    // The program installs the desktop's answer at start-up; unset, the file is handed over.
    static void setCalendarCheck(CalendarCheck check);
};

}  // namespace tessaly
