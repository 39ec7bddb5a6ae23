/*
 * Keeps reminders as a JSON list in one file and shows those that are due. Nothing is cached: keep
 * and deliverDue read the whole list, change it and write it back, so mutex_ is held across all
 * three steps. startWatching sets up a timer that calls deliverDue with the current time, and the
 * notices go out after the lock is released.
 */
#include "store/desktop/ReminderKeeper.h"

#include "core/Clock.h"
#include "platform/Files.h"
#include "store/desktop/UserNotice.h"
#include "store/paths/PathHelper.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace tessaly {

namespace {

using nlohmann::json;

constexpr std::uint64_t kMaxFileBytes = 16 * 1024 * 1024;

std::int64_t secondsOf(ReminderKeeper::TimePoint when) {
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

}  // namespace

ReminderKeeper::ReminderKeeper(std::filesystem::path file) : file_(std::move(file)) {}

ReminderKeeper::~ReminderKeeper() {
    // Implicit destruction would drop timer_ before alive_; the body reverses that, while mutex_
    // and file_, which a tick uses, still exist.
    alive_.reset();
    timer_.reset();
}

ReminderKeeper& ReminderKeeper::sharedInstance() {
    // The instance is never deleted, so its destructor does not run at process exit and a late
    // tick still finds a live object.
    static auto* keeper = new ReminderKeeper(*PathHelper::getDataFilePath("reminders.json"));
    return *keeper;
}

// Takes no lock itself; the caller must hold mutex_. A missing file is an empty list and is not
// logged.
std::vector<ReminderKeeper::Reminder> ReminderKeeper::load() const {
    std::vector<Reminder> reminders;
    try {
        const auto bytes = platform::readFileIfExists(file_, kMaxFileBytes);
        if (!bytes) return reminders;
        const json document = json::parse(bytes->begin(), bytes->end());
        for (const auto& entry : document.at("reminders")) {
            reminders.push_back({entry.at("uid").get<std::string>(), entry.at("text").get<std::string>(),
                                 entry.at("alarm").get<std::int64_t>()});
        }
    } catch (const std::exception& error) {
        spdlog::error("Reminders: the kept reminders cannot be read: {}", error.what());
    }
    return reminders;
}

bool ReminderKeeper::save(const std::vector<Reminder>& reminders) const {
    json list = json::array();
    for (const auto& reminder : reminders)
        list.push_back({{"uid", reminder.uid}, {"text", reminder.text}, {"alarm", reminder.alarm}});
    try {
        // dump throws on text that is not valid UTF-8, so it stands inside the try with the write
        // and such a failure also answers false.
        platform::writeFileAtomically(file_, json{{"reminders", list}}.dump(), 0600);
        return true;
    } catch (const std::exception& error) {
        spdlog::error("Reminders: the kept reminders cannot be written: {}", error.what());
        return false;
    }
}

bool ReminderKeeper::keep(Reminder reminder) {
    std::lock_guard lock(mutex_);
    auto reminders = load();
    reminders.push_back(std::move(reminder));
    // A stable sort leaves reminders with the same alarm second in the order they were added.
    std::stable_sort(reminders.begin(), reminders.end(),
                     [](const Reminder& a, const Reminder& b) { return a.alarm < b.alarm; });
    return save(reminders);
}

std::vector<ReminderKeeper::Reminder> ReminderKeeper::pending() const {
    std::lock_guard lock(mutex_);
    return load();
}

std::size_t ReminderKeeper::deliverDue(TimePoint now) {
    std::vector<Reminder> due;
    {
        std::lock_guard lock(mutex_);
        auto reminders = load();
        // The due reminders move to the front and both groups keep their order. With alarms 100,
        // 200 and 300 and now at 200, the first two are due and 300 stays in the file.
        const auto firstLater = std::stable_partition(reminders.begin(), reminders.end(),
                                                      [&](const Reminder& r) { return r.alarm <= secondsOf(now); });
        due.assign(reminders.begin(), firstLater);
        if (due.empty()) return 0;
        reminders.erase(reminders.begin(), firstLater);
        // A reminder that cannot be forgotten on disk would come again after a restart; shown
        // twice is better than not at all.
        save(reminders);
    }
    // Delivery runs installed code, so it happens outside the lock: mutex_ is not recursive, and a
    // deliverer that called keep or pending would otherwise block itself.
    for (const auto& reminder : due) UserNotice::deliver(kNoticeTitle, reminder.text);
    spdlog::info("Reminders: {} kept reminder(s) shown", due.size());
    return due.size();
}

void ReminderKeeper::startWatching(std::chrono::seconds interval, platform::TimerClock& clock,
                                   platform::SerialQueue* queue) {
    if (timer_) return;
    timer_ = std::make_unique<platform::RepeatingTimer>(
        interval, alive_, [this] { deliverDue(Clock::now()); }, queue, clock);
}

}  // namespace tessaly
