/*
 * Follows a reminder from the choices offered at a given hour, through its alarm time and its
 * calendar text, to the point where it is handed to a calendar application or kept by the program.
 * Time zone and clock are fixed by the tests, so the expected times are exact. A recording
 * delegate collects the files handed over and a recording notice handler collects what the user
 * would see; the tests judge the outcome by these two. The hooks are shared by the whole process,
 * so TearDown resets them after each test of the fixtures.
 */
#include "core/Clock.h"
#include "core/Hash.h"
#include "platform/RepeatingTimer.h"
#include "store/desktop/ClipAppHelper.h"
#include "store/desktop/ClipReminderHelper.h"
#include "store/desktop/ReminderCalendar.h"
#include "store/desktop/ReminderKeeper.h"
#include "store/desktop/UserNotice.h"
#include "store/files/ClipFileManager.h"
#include "store/paths/PathHelper.h"
#include "tests/support/StoreTestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using TimePoint = ClipReminderHelper::TimePoint;

// One temporary home serves all tests of this program. Files therefore outlast a test, and those
// that depend on an empty folder or a missing file remove it first.
class HomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { home_ = test::installTestPlatform(); }
    void TearDown() override { fs::remove_all(home_); }

private:
    fs::path home_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

// Central European time with its daylight-saving rule, so that no time zone data is needed.
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// localtime_r need not notice a changed TZ by itself; tzset() makes the new zone take effect.
void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

// The tm structure counts years from 1900 and months from 0. With tm_isdst at -1, mktime decides
// about summer time itself: in the Central European zone 11:25 on 15 June becomes 09:25 UTC, while
// a fixed 0 would put it an hour off.
TimePoint localTime(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_hour = hour;
    date.tm_min = minute;
    date.tm_sec = second;
    date.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&date));
}

// The reverse of localTime(), in the current zone. The text has 19 characters, so the buffer is
// large enough.
std::string localText(TimePoint when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm date{};
    localtime_r(&seconds, &date);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &date);
    return text;
}

// Keeps what it is given and opens nothing. Links and files go into separate lists, so a test can
// tell which way something was handed over.
class RecordingDelegate : public ClipAppDelegate {
public:
    void openURL(const std::string& url) override { opened.push_back(url); }
    void openFile(const fs::path& file) override { files.push_back(file); }
    std::vector<std::string> opened;
    std::vector<fs::path> files;
};

class ReminderTest : public ::testing::Test {
protected:
    void SetUp() override { useZone(kZone); }
    // Puts the process-wide hooks back. AddReminderTest installs a notice handler that captures
    // its own object, which must not be called once that object is gone.
    void TearDown() override {
        Clock::reset();
        ClipReminderHelper::setAccessRequest({});
        ClipReminderHelper::setCalendarCheck({});
        ClipAppHelper::sharedInstance().setDelegate(nullptr);
        UserNotice::install({});
    }
    // The time is captured by value, so the clock stands still until the next call.
    void setNow(TimePoint now) {
        Clock::install([now] { return now; });
    }
};

// The rows sit on both sides of each limit: noon (1) is offered up to 11:59 and gone at 12:00,
// evening (2) up to 17:59 and gone at 18:00. Later (0) and tomorrow (3) appear in every row.
TEST_F(ReminderTest, ChoicesOfferedByTheHour) {
    const struct {
        int hour, minute;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {0, 0, {0, 1, 2, 3}}, {11, 59, {0, 1, 2, 3}}, {12, 0, {0, 2, 3}},
        {17, 59, {0, 2, 3}},  {18, 0, {0, 3}},        {23, 59, {0, 3}},
    };
    for (const auto& c : cases) {
        setNow(localTime(2026, 6, 15, c.hour, c.minute, 30));
        EXPECT_EQ(ClipReminderHelper::avalilabeTypes(), c.expected) << c.hour << ":" << c.minute;
    }
    const std::vector<std::string> labels = {"稍后提醒", "中午提醒", "晚上提醒", "明天提醒"};
    // The type number is the index of its label. The numbers just outside the range, -1 and 4,
    // give an empty text.
    for (std::int64_t type = 0; type < 4; ++type) EXPECT_EQ(ClipReminderHelper::stringFromType(type), labels[type]);
    EXPECT_EQ(ClipReminderHelper::stringFromType(-1), "");
    EXPECT_EQ(ClipReminderHelper::stringFromType(4), "");
}

// Later means 35 minutes on with the seconds cut off: 10:50:40 gives 11:25:00, and 23:40:10 on New
// Year's Eve gives 00:15:00 in January. The others are fixed hours: 12:00 and 20:00 on the same
// day, 09:00 on the next. An unknown type returns the current time with its seconds.
TEST_F(ReminderTest, AlarmDatesAreNormalisedByTheCalendar) {
    const struct {
        const char* what;
        TimePoint now;
        std::int64_t type;
        const char* expected;
    } cases[] = {
        {"later", localTime(2026, 6, 15, 10, 50, 40), 0, "2026-06-15 11:25:00"},
        {"later, past midnight", localTime(2026, 12, 31, 23, 40, 10), 0, "2027-01-01 00:15:00"},
        {"noon", localTime(2026, 6, 15, 9, 5, 1), 1, "2026-06-15 12:00:00"},
        {"evening, even when it has passed", localTime(2026, 6, 15, 21, 0), 2, "2026-06-15 20:00:00"},
        {"tomorrow on a month's last day", localTime(2026, 1, 31, 15, 0), 3, "2026-02-01 09:00:00"},
        {"tomorrow on the year's last day", localTime(2026, 12, 31, 8, 0), 3, "2027-01-01 09:00:00"},
        {"tomorrow across the spring change", localTime(2026, 3, 28, 22, 0), 3, "2026-03-29 09:00:00"},
        {"a number out of range is now", localTime(2026, 6, 15, 10, 50, 40), 7, "2026-06-15 10:50:40"},
    };
    for (const auto& c : cases) {
        setNow(c.now);
        EXPECT_EQ(localText(ClipReminderHelper::dateFromType(c.type)), c.expected) << c.what;
    }
    // Compares the moment as well as the printed text. The clock skips an hour that night, so from
    // 22:00 to 09:00 just ten hours pass.
    setNow(localTime(2026, 3, 28, 22, 0));
    EXPECT_EQ(std::chrono::system_clock::to_time_t(ClipReminderHelper::dateFromType(3)),
              std::chrono::system_clock::to_time_t(localTime(2026, 3, 29, 9, 0)))
        << "09:00 summer time is 07:00 UTC";
}

// With UTC as the local zone the expected stamps show the same hours as the input. The title holds
// all four characters that need escaping, semicolon, comma, backslash and line break, and appears
// in both the summary and the alarm's description. The address is written unescaped.
TEST(ReminderCalendarTest, OneTodoWithOneAlarm) {
    useZone("UTC0");
    ReminderItem item;
    item.uid = "uid-1";
    item.title = "call Bob; bring A, B\\C\nsoon";
    item.url = "https://example.com/a?b=1";
    item.alarm = localTime(2026, 6, 15, 11, 25);
    item.stamp = localTime(2026, 6, 15, 10, 50, 40);
    EXPECT_EQ(reminderCalendarText(item),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tessaly//Clip reminders//EN\r\nBEGIN:VTODO\r\nUID:uid-1\r\n"
              "DTSTAMP:20260615T105040Z\r\nSUMMARY:call Bob\\; bring A\\, B\\\\C\\nsoon\r\n"
              "URL:https://example.com/a?b=1\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
              "DESCRIPTION:call Bob\\; bring A\\, B\\\\C\\nsoon\r\nTRIGGER;VALUE=DATE-TIME:20260615T112500Z\r\n"
              "END:VALARM\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
}

TEST(ReminderCalendarTest, LongLinesFoldBetweenCharacters) {
    ReminderItem item;
    item.uid = "u";
    // One group is seven bytes: two characters of three bytes and one letter. After "SUMMARY:" a
    // cut at byte 75 would leave 67 bytes of title, nine groups and four bytes more, which is in
    // the middle of a character. A fold that counts bytes blindly is caught on the first line.
    for (int n = 0; n < 40; ++n) item.title += "提醒a";
    const std::string text = reminderCalendarText(item);
    std::istringstream lines(text);
    std::string unfolded;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_FALSE(line.empty());
        // getline removes the line feed but leaves the carriage return, so this checks that lines
        // end in both. It is dropped before measuring, since the limit of 75 bytes excludes the
        // line break.
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        EXPECT_LE(line.size(), 75u);
        if (line.front() == ' ') {
            // In UTF-8 a byte of the form 10xxxxxx continues a character. Finding one right after
            // the leading space means the fold split it.
            EXPECT_NE(static_cast<unsigned char>(line[1]) & 0xC0, 0x80) << "a fold inside a character";
            unfolded += line.substr(1);
        } else {
            // A new property starts with a line feed here, while continuations are joined without
            // their space. The search below can then demand the whole title between two line
            // feeds, with nothing lost or added.
            unfolded += "\n" + line;
        }
    }
    EXPECT_NE(unfolded.find("\nSUMMARY:" + item.title + "\n"), std::string::npos);
}

struct Handed {
    std::vector<std::pair<std::string, std::string>> notices;
};

class AddReminderTest : public ReminderTest {
protected:
    // The base fixture must set the zone first, because localTime() depends on it. The temporary
    // folder is removed so that calendar files from an earlier test are not counted.
    void SetUp() override {
        ReminderTest::SetUp();
        setNow(localTime(2026, 6, 15, 10, 50, 40));
        fs::remove_all(PathHelper::getTmpDir());
        ClipAppHelper::sharedInstance().setDelegate(delegate);
        UserNotice::install(
            [this](const std::string& title, const std::string& text) { handed.notices.emplace_back(title, text); });
    }

    // The text is stored under its MD5 hash and the clip carries the same hash, which is how the
    // reminder code can get from the clip to its text. The clip itself is not saved to the
    // database.
    HistoryModel textClip(const std::string& text, const std::string& type) {
        HistoryModel clip;
        clip.set_file_hash(md5String(text));
        clip.set_type(type);
        ClipFileManager::sharedInstance().saveString(text, md5String(text));
        return clip;
    }

    // Empty unless exactly one file was handed over, so content is not taken from the wrong file.
    std::string handedContent() {
        if (delegate->files.size() != 1) return "";
        std::ifstream file(delegate->files.front());
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // Looks on disk instead of at the delegate, and so finds a file that was written but not
    // handed over.
    std::vector<fs::path> calendarFiles() {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(PathHelper::getTmpDir())) {
            if (entry.path().extension() == ".ics") found.push_back(entry.path());
        }
        return found;
    }

    // Files handed over: the application's delegate; none alive means nothing can open a file.
    const std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    Handed handed;
};

// The clock stands at 10:50:40 and type 0 adds 35 minutes, which is where the 11:25 comes from.
// The link fills the summary as well as the URL line.
TEST_F(AddReminderTest, LinkClipIsHandedOverWithItsUrlAndAlarm) {
    const std::string link = "https://example.com/path?q=1";
    ClipReminderHelper::addReminderItem(textClip(link, "text_url_http+enc"), 0);
    ASSERT_EQ(delegate->files.size(), 1u);
    EXPECT_EQ(delegate->files.front().parent_path(), fs::path(PathHelper::getTmpDir()));
    const std::string content = handedContent();
    EXPECT_NE(content.find("SUMMARY:" + link + "\r\n"), std::string::npos) << content;
    EXPECT_NE(content.find("URL:" + link + "\r\n"), std::string::npos) << content;
    EXPECT_NE(content.find("TRIGGER;VALUE=DATE-TIME:20260615T092500Z\r\n"), std::string::npos)
        << "11:25 summer time, in UTC";
    ASSERT_EQ(handed.notices.size(), 1u);
    EXPECT_EQ(handed.notices.front(), std::make_pair(std::string("已成功添加提醒"), link));
}

// A URL line needs both a link type and a text that is a link. The first clip has the text without
// the type, the second the type without the text.
TEST_F(AddReminderTest, PlainTextGetsNoUrl) {
    ClipReminderHelper::addReminderItem(textClip("https://example.com", "text_txt+enc"), 3);
    ClipReminderHelper::addReminderItem(textClip("not a url", "text_url_http+enc"), 3);
    ASSERT_EQ(delegate->files.size(), 2u);
    for (const auto& file : delegate->files) {
        std::ifstream in(file);
        const std::string content(std::istreambuf_iterator<char>(in), {});
        // Anchored to the start of a line, so the link inside the summary does not count as a
        // match.
        EXPECT_EQ(content.find("\r\nURL:"), std::string::npos) << content;
    }
}

// Goes through three failures in turn: access refused, no delegate to open the file, and no place
// to write it. The user gets the same notice for each, and the list of notices grows by one per
// step.
TEST_F(AddReminderTest, EveryFailureIsReportedAsOne) {
    const HistoryModel clip = textClip("buy milk", "text_txt+enc");
    const std::pair<std::string, std::string> failed{"添加提醒 失败!", "buy milk"};

    ClipReminderHelper::setAccessRequest([] { return false; });
    ClipReminderHelper::addReminderItem(clip, 0);
    EXPECT_TRUE(delegate->files.empty());
    EXPECT_TRUE(calendarFiles().empty()) << "refused access writes nothing";
    ASSERT_EQ(handed.notices.size(), 1u);
    EXPECT_EQ(handed.notices.back(), failed);

    ClipReminderHelper::setAccessRequest({});
    ClipAppHelper::sharedInstance().setDelegate(nullptr);
    ClipReminderHelper::addReminderItem(clip, 0);
    ASSERT_EQ(handed.notices.size(), 2u);
    EXPECT_EQ(handed.notices.back(), failed) << "no calendar application took the file";

    ClipAppHelper::sharedInstance().setDelegate(delegate);
    delegate->files.clear();
    fs::remove_all(PathHelper::getTmpDir());
    // A regular file named "tmp" keeps the folder from being created, so writing the calendar file
    // must fail.
    std::ofstream(PathHelper::getBaseAppLibraryPath() + "/tmp") << "a file where the folder belongs";
    ClipReminderHelper::addReminderItem(clip, 0);
    EXPECT_TRUE(delegate->files.empty());
    ASSERT_EQ(handed.notices.size(), 3u);
    EXPECT_EQ(handed.notices.back(), failed) << "the file could not be written";
    // The home is shared, so a later test would otherwise find this file where it needs the
    // folder.
    fs::remove(PathHelper::getBaseAppLibraryPath() + "/tmp");
}

// No program takes text/calendar: the program keeps the reminder (across a restart) and shows it
// when it is due, rather than reporting a success nothing stands behind.
TEST_F(AddReminderTest, WithoutACalendarApplicationTheProgramKeepsTheReminderAndShowsItWhenDue) {
    const fs::path kept = *PathHelper::getDataFilePath("reminders.json");
    fs::remove(kept);
    // Reports that nothing on the desktop takes calendar files, although a delegate is alive. That
    // sends the reminder to the keeper instead of the delegate.
    ClipReminderHelper::setCalendarCheck([] { return false; });
    ClipReminderHelper::addReminderItem(textClip("call the dentist", "text_txt+enc"), 0);
    EXPECT_TRUE(delegate->files.empty()) << "nothing is handed to a desktop that cannot open it";
    ASSERT_EQ(handed.notices.size(), 1u);
    EXPECT_EQ(handed.notices.back(), std::make_pair(std::string("已成功添加提醒"), std::string("call the dentist")));

    // A second keeper on the same file knows just what was written to it, so this proves that the
    // reminder was saved.
    ReminderKeeper afterRestart(kept);
    const auto pending = afterRestart.pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front().text, "call the dentist");
    EXPECT_EQ(pending.front().alarm, std::chrono::system_clock::to_time_t(localTime(2026, 6, 15, 11, 25)));
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Checks both sides of the due time: one second before 11:25 nothing is delivered, at 11:25:00
    // exactly the reminder is.
    EXPECT_EQ(afterRestart.deliverDue(localTime(2026, 6, 15, 11, 24, 59)), 0u);
    EXPECT_EQ(handed.notices.size(), 1u);
    EXPECT_EQ(afterRestart.deliverDue(localTime(2026, 6, 15, 11, 25)), 1u);
    ASSERT_EQ(handed.notices.size(), 2u);
    EXPECT_EQ(handed.notices.back(), std::make_pair(std::string("剪贴板提醒"), std::string("call the dentist")));
    // Yet another keeper reads the file again: the delivered reminder must be gone from disk too,
    // or it would be shown again after a restart.
    EXPECT_TRUE(ReminderKeeper(kept).pending().empty()) << "a reminder is shown once";

    // The keeper's file cannot be written: a failure, reported as one.
    fs::remove(kept);
    // A folder in the file's place makes saving fail.
    fs::create_directories(kept);
    ClipReminderHelper::addReminderItem(textClip("call the dentist", "text_txt+enc"), 0);
    EXPECT_EQ(handed.notices.back(), std::make_pair(std::string("添加提醒 失败!"), std::string("call the dentist")));
    fs::remove_all(kept);
}

TEST_F(ReminderTest, KeptRemindersAreShownByTheWatchInTimeOrderAndADamagedFileReadsAsNone) {
    const fs::path kept = fs::path(PathHelper::getTmpDir()) / "watched-reminders.json";
    fs::remove(kept);
    std::vector<std::string> shown;
    UserNotice::install([&](const std::string&, const std::string& text) { shown.push_back(text); });
    // Two clocks are at work: this one decides when the watch wakes up, and the one set by
    // setNow() decides which reminders are due by then. Moving one does not move the other.
    platform::VirtualTimerClock clock;
    platform::SerialQueue queue("reminder-watch");
    setNow(localTime(2026, 6, 15, 10, 0));
    {
        // The keeper lives in an inner scope, so it ends before the clock and the queue it was
        // given, and before its file is overwritten below.
        ReminderKeeper keeper(kept);
        // Kept out of order on purpose: 10:02 goes in before 10:01, yet the notices must come as
        // "first", "second".
        ASSERT_TRUE(keeper.keep({"b", "second", std::chrono::system_clock::to_time_t(localTime(2026, 6, 15, 10, 2))}));
        ASSERT_TRUE(keeper.keep({"a", "first", std::chrono::system_clock::to_time_t(localTime(2026, 6, 15, 10, 1))}));
        ASSERT_TRUE(keeper.keep({"c", "later", std::chrono::system_clock::to_time_t(localTime(2026, 6, 15, 12, 0))}));
        keeper.startWatching(std::chrono::seconds(20), clock, &queue);
        clock.advance(std::chrono::seconds(20));
        // The queue is serial, so an empty task that has finished means the delivery queued before
        // it has finished too. Without this wait the list could be read too early.
        queue.sync([] {});
        EXPECT_TRUE(shown.empty());
        // Five past ten makes the first two due in a single wake-up; the one for 12:00 stays
        // pending.
        setNow(localTime(2026, 6, 15, 10, 5));
        clock.advance(std::chrono::seconds(20));
        queue.sync([] {});
        EXPECT_EQ(shown, (std::vector<std::string>{"first", "second"}));
        EXPECT_EQ(keeper.pending().size(), 1u);
    }
    // Replaces a file that still held the 12:00 reminder. The unreadable text counts as an empty
    // list, so even at midnight nothing is due.
    std::ofstream(kept, std::ios::trunc) << "{not json";
    ReminderKeeper damaged(kept);
    EXPECT_TRUE(damaged.pending().empty());
    EXPECT_EQ(damaged.deliverDue(localTime(2026, 6, 16, 0, 0)), 0u);
    fs::remove(kept);
}

// The helper is a shared instance. The first check holds because the fixtures before it set the
// delegate back to null.
TEST(ClipAppHelperTest, ForwardsToALiveDelegateOnly) {
    auto& helper = ClipAppHelper::sharedInstance();
    EXPECT_FALSE(helper.openURL(std::string("https://before.example"))) << "no delegate yet: nothing";

    auto delegate = std::make_shared<RecordingDelegate>();
    helper.setDelegate(delegate);
    EXPECT_FALSE(helper.openURL(std::nullopt));
    EXPECT_TRUE(helper.openURL(std::string("https://example.com")));
    // The path is passed on as it is, whether or not such a file exists.
    EXPECT_TRUE(helper.openFile("/tmp/report.ics"));
    EXPECT_EQ(delegate->opened, std::vector<std::string>{"https://example.com"});
    EXPECT_EQ(delegate->files, std::vector<fs::path>{"/tmp/report.ics"});

    // The test held the last strong reference, so the delegate is destroyed here and later calls
    // report false instead of reaching a dead object.
    delegate.reset();
    EXPECT_FALSE(helper.delegate()) << "kept weakly";
    EXPECT_FALSE(helper.openURL(std::string("https://after.example")));
    EXPECT_FALSE(helper.openFile("/tmp/report.ics"));
}

}  // namespace
}  // namespace tessaly
