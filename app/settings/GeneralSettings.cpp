/*
 * Keeps the rules behind a settings panel: reading, rounding and showing the clipboard polling
 * interval, and deciding and running a clear of the history. A slider value goes through
 * pollingIntervalFromSlider before it is stored; the reader falls back to a default on bad values
 * but does not round. The local clear leaves the calling thread and reports back on the main
 * queue.
 */
#include "app/settings/GeneralSettings.h"

#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "store/files/ClipFileManager.h"
#include "store/history/DBKeeper.h"
#include "store/settings/ClipUserDefaults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessaly {

namespace {
constexpr const char* kIntervalKey = "CLIP_MONITOR_SPEED";
constexpr double kDefaultInterval = 0.6;
constexpr double kShortestInterval = 0.1;
}  // namespace

double storedPollingInterval() {
    const auto stored = ClipUserDefaults::doubleForKey(kIntervalKey);
    // The finite test is needed besides the sign test: NaN compares false with 0 and would pass as
    // an interval.
    if (!stored || !std::isfinite(*stored) || *stored <= 0) return kDefaultInterval;
    return *stored;
}

double pollingIntervalFromSlider(double seconds) {
    // The small nudge keeps a value that is a whole number of tenths (0.3 is 2.9999... tenths
    // after scaling in some forms) from falling to the tenth below.
    const double tenths = std::trunc(seconds * 10 + 1e-9);
    // A slider at 0.04 gives zero tenths and is raised to 0.1, so polling never gets a zero
    // interval.
    return std::max(tenths / 10, kShortestInterval);
}

void storePollingInterval(double seconds) { ClipUserDefaults::setDouble(kIntervalKey, seconds); }

std::string intervalText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

ClearAct clearActFor(ClearButton pressed, bool onlineButtonShown, bool loggedInNow) {
    switch (pressed) {
    case ClearButton::Local: return ClearAct::ClearLocal;
    case ClearButton::Online: return onlineButtonShown && loggedInNow ? ClearAct::ClearOnline : ClearAct::Nothing;
    case ClearButton::Cancel: return ClearAct::Nothing;
    }
    return ClearAct::Nothing;
}

void clearLocalHistory(std::function<void(std::size_t)> done) {
    // One queue, made on the first call, serves every later clear too.
    static platform::SerialQueue clearing("local clear");
    clearing.async([done = std::move(done)]() mutable {
        const auto deleted = DBKeeper::clearAllHistory();
        ClipFileManager::sharedInstance().deleteFilesWithHistoryArray(deleted);
        // Only the count travels to the main queue, not the list of deleted clips.
        platform::MainQueue::shared().async([done = std::move(done), count = deleted.size()] {
            platform::NotificationCenter::defaultCenter().post(kDataChangedNotification);
            if (done) done(count);
        });
    });
}

}  // namespace tessaly
