#pragma once

#include "platform/RepeatingTimer.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessaly {

// The reminders the program keeps itself, where no calendar application takes them: kept in a
// file of their own (datas/reminders.json, readable by its owner only) across restarts, and shown
// when due as a user notice "剪贴板提醒" with the clip's text. A reminder whose time passed while
// the program was not running is shown at the first check after the next launch.
class ReminderKeeper {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    static constexpr const char* kNoticeTitle = "剪贴板提醒";

    struct Reminder {
        std::string uid;
        std::string text;
        std::int64_t alarm = 0;  // seconds since the Unix epoch
        bool operator==(const Reminder&) const = default;
    };

    explicit ReminderKeeper(std::filesystem::path file);
    ~ReminderKeeper();
    ReminderKeeper(const ReminderKeeper&) = delete;
    ReminderKeeper& operator=(const ReminderKeeper&) = delete;
    static ReminderKeeper& sharedInstance();

    // Adds the reminder and writes the file; false (nothing kept) when the file cannot be written.
    bool keep(Reminder reminder);
    // The reminders not yet shown, by time.
    std::vector<Reminder> pending() const;
    // Shows every reminder due at `now` (earliest first) through UserNotice and forgets it; answers
    // how many were shown.
    std::size_t deliverDue(TimePoint now);
    // From now on checks every `interval` (the time from core/Clock) on the queue (else one of the
    // timer's own). Call it once, at start-up.
    void startWatching(std::chrono::seconds interval = std::chrono::seconds(20),
                       platform::TimerClock& clock = platform::TimerClock::steady(),
                       platform::SerialQueue* queue = nullptr);

private:
    std::vector<Reminder> load() const;
    bool save(const std::vector<Reminder>& reminders) const;

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<platform::RepeatingTimer> timer_;
};

}  // namespace tessaly
