/*
 * Builds the calendar text line by line into one string. Text values are escaped first and the
 * finished line is folded afterwards, so the length limit counts the added backslashes. Times are
 * written in UTC, which spares the object a time zone definition.
 */
#include "store/desktop/ReminderCalendar.h"

#include <ctime>

namespace tessaly {
namespace {

std::string utcDateTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // The result has 16 characters, as in 19700101T000000Z for time zero, and fits with its
    // terminator.
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// TEXT value escaping: backslash, semicolon, comma and line breaks.
std::string escapedText(const std::string& text) {
    std::string escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' || c == ';' || c == ',') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\r') {
            // A CR and LF pair is one break: "a\r\nb" gives one escaped break, not two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            escaped += "\\n";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Folds a content line: at most 75 octets per line, continuation lines start with one space.
void appendFolded(std::string& out, const std::string& line) {
    std::size_t start = 0;
    std::size_t limit = 75;
    while (line.size() - start > limit) {
        // An ASCII line of 200 octets is cut into 75, 74 and 51. In valid UTF-8 the cut moves back
        // by at most three octets, so each round still advances.
        std::size_t cut = start + limit;
        while (cut > start && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        out.append(line, start, cut - start);
        out += "\r\n ";
        start = cut;
        limit = 74;  // the leading space counts
    }
    out.append(line, start, std::string::npos);
    out += "\r\n";
}

}  // namespace

std::string reminderCalendarText(const ReminderItem& item) {
    std::string out;
    // A raw line break in a value would end the property early, so free text must pass through
    // escapedText before it comes here.
    const auto line = [&](const std::string& text) { appendFolded(out, text); };
    line("BEGIN:VCALENDAR");
    line("VERSION:2.0");
    line("PRODID:-//Tessaly//Clip reminders//EN");
    line("BEGIN:VTODO");
    line("UID:" + item.uid);
    line("DTSTAMP:" + utcDateTime(item.stamp));
    line("SUMMARY:" + escapedText(item.title));
    // A URL is not a TEXT value: backslashes put before its commas or semicolons would change the
    // address.
    if (item.url) line("URL:" + *item.url);
    line("BEGIN:VALARM");
    line("ACTION:DISPLAY");
    line("DESCRIPTION:" + escapedText(item.title));
    // The time is absolute because the to-do has no start or due time from which a relative
    // trigger could count.
    line("TRIGGER;VALUE=DATE-TIME:" + utcDateTime(item.alarm));
    line("END:VALARM");
    line("END:VTODO");
    line("END:VCALENDAR");
    return out;
}

}  // namespace tessaly
