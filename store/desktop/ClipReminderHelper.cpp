/*
 * Turns a text clip and a menu choice into a reminder. The clip's text is read by its hash, the
 * choice becomes a local alarm time, and the result goes either as a calendar file to the
 * application delegate or, when the installed check finds no calendar application, to
 * ReminderKeeper. Access is asked before anything is written, and both outcomes of that question
 * end in a UserNotice. The access and calendar answers sit in process-wide slots that the setters
 * fill or clear.
 */
#include "store/desktop/ClipReminderHelper.h"

#include "core/Clock.h"
#include "core/Slot.h"
#include "platform/Files.h"
#include "store/desktop/ClipAppHelper.h"
#include "store/desktop/ReminderCalendar.h"
#include "store/desktop/ReminderKeeper.h"
#include "store/desktop/UserNotice.h"
#include "store/files/ClipFileManager.h"
#include "store/paths/PathHelper.h"

#include <spdlog/spdlog.h>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <ctime>

namespace tessaly {
namespace {

using TimePoint = ClipReminderHelper::TimePoint;

constexpr const char* kAddedTitle = "已成功添加提醒";
constexpr const char* kFailedTitle = "添加提醒 失败!";

Slot<ClipReminderHelper::AccessRequest>& accessSlot() {
    static Slot<ClipReminderHelper::AccessRequest> slot;
    return slot;
}

Slot<ClipReminderHelper::CalendarCheck>& calendarSlot() {
    static Slot<ClipReminderHelper::CalendarCheck> slot;
    return slot;
}

bool calendarApplicationExists() {
    const auto check = calendarSlot().get();
    // The function inside the slot is tested as well as the slot, because calling an empty
    // std::function throws.
    return !check || !*check || (*check)();
}

TimePoint now() { return Clock::now(); }

bool accessGranted() {
    const auto access = accessSlot().get();
    return !access || !*access || (*access)();
}

std::tm localTime(TimePoint when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // localtime_r fills the caller's own tm, where std::localtime would share one static buffer
    // between threads.
    localtime_r(&seconds, &local);
    return local;
}

std::optional<std::string> reminderUrl(const HistoryModel& record, const std::string& text) {
    if (!record.type() || !record.type()->starts_with("text_url")) return std::nullopt;
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // A relative reference such as "docs/page" parses as a valid URL without a scheme. It is
    // dropped here, and the reminder is then made with its text alone.
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    return url.toString(QUrl::FullyEncoded).toStdString();
}

// Writes the calendar file into tmp and hands it over; false when either fails.
bool handOver(const ReminderItem& item) {
    // The uid is new for each reminder, so a second reminder does not overwrite a file that a
    // calendar application may still be reading.
    const auto path = PathHelper::getTmpDir("reminder-" + item.uid + ".ics");
    if (!path) return false;
    try {
        platform::writeFileAtomically(*path, reminderCalendarText(item), 0600);
    } catch (const std::exception& error) {
        spdlog::error("cannot write the reminder file: {}", error.what());
        return false;
    }
    // True means that a delegate was alive and took the request, not that the user saved the to-do
    // in a calendar.
    if (!ClipAppHelper::sharedInstance().openFile(*path)) {
        spdlog::error("the reminder file could not be handed to a calendar application");
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::int64_t> ClipReminderHelper::avalilabeTypes() {
    const int hour = localTime(now()).tm_hour;
    std::vector<std::int64_t> types{0};
    // Only the hour is compared: 11:59 has hour 11 and offers 0, 1, 2, 3; 12:00 offers 0, 2, 3;
    // 18:00 offers 0 and 3.
    if (hour <= 11) types.push_back(1);
    if (hour <= 17) types.push_back(2);
    types.push_back(3);
    return types;
}

std::string ClipReminderHelper::stringFromType(std::int64_t type) {
    switch (type) {
    case 0: return "稍后提醒";
    case 1: return "中午提醒";
    case 2: return "晚上提醒";
    case 3: return "明天提醒";
    default: return "";
    }
}

TimePoint ClipReminderHelper::dateFromType(std::int64_t type) {
    const TimePoint current = now();
    if (type < 0 || type > 3) return current;
    std::tm date = localTime(current);
    date.tm_sec = 0;
    switch (type) {
    // The minute may pass 59, and mktime carries it over: at 14:50:20 the seconds are cleared, the
    // minute becomes 85 and the alarm is 15:25:00.
    case 0: date.tm_min += 35; break;
    case 1:
        date.tm_hour = 12;
        date.tm_min = 0;
        break;
    case 2:
        date.tm_hour = 20;
        date.tm_min = 0;
        break;
    // Only 3 gets here, since other numbers returned above. On 31 January the day becomes 32,
    // which mktime turns into 1 February, 09:00.
    default:
        date.tm_mday += 1;
        date.tm_hour = 9;
        date.tm_min = 0;
        break;
    }
    date.tm_isdst = -1;  // the calendar decides, also across a change of daylight saving time
    return std::chrono::system_clock::from_time_t(std::mktime(&date));
}

void ClipReminderHelper::addReminderItem(const HistoryModel& record, std::int64_t type) {
    // The text is read before access is asked because the refusal notice shows it too. A missing
    // hash, a missing file or content that is not UTF-8 gives an empty text.
    const std::string text =
        ClipFileManager::sharedInstance().getStringWithMd5(record.file_hash().value_or("")).value_or("");
    if (!accessGranted()) {
        UserNotice::deliver(kFailedTitle, text);
        return;
    }
    ReminderItem item;
    item.uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    item.title = text;
    item.url = reminderUrl(record, text);
    item.alarm = dateFromType(type);
    item.stamp = now();
    bool added = false;
    if (calendarApplicationExists()) {
        added = handOver(item);
    } else {
        spdlog::info("Reminders: no calendar application takes text/calendar; the program keeps the reminder");
        // The keeper stores whole seconds since the epoch. Nothing is lost for choices 0 to 3,
        // whose times come from mktime without fractions.
        added = ReminderKeeper::sharedInstance().keep(
            {item.uid, text, std::chrono::duration_cast<std::chrono::seconds>(item.alarm.time_since_epoch()).count()});
    }
    UserNotice::deliver(added ? kAddedTitle : kFailedTitle, text);
}

void ClipReminderHelper::setCalendarCheck(CalendarCheck check) {
    if (check) {
        calendarSlot().install(std::move(check));
    } else {
        calendarSlot().reset();
    }
}

void ClipReminderHelper::setAccessRequest(AccessRequest request) {
    if (request) {
        accessSlot().install(std::move(request));
    } else {
        accessSlot().reset();
    }
}

}  // namespace tessaly
