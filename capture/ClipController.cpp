#include "capture/ClipController.h"

#include "capture/HistoryService.h"
#include "core/Notifications.h"
#include "platform/Queues.h"
#include "store/db/DBFetcher.h"
#include "store/files/ClipFileManager.h"
#include "store/history/DBKeeper.h"
#include "store/index/IndexManager.h"
#include "store/index/searchWrapper.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/ConfigureManager.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

constexpr const char* kPollingIntervalKey = "CLIP_MONITOR_SPEED";

// CLIP_MONITOR_SPEED as single-precision seconds, 0.6 when unset, never below 0.1.
std::chrono::nanoseconds configuredInterval() {
    float seconds = static_cast<float>(ClipController::kDefaultPollingInterval);
    if (const auto value = ClipUserDefaults::objectForKey(kPollingIntervalKey)) {
        // The setting may be stored as a real or a whole number; a value of another type leaves
        // the default.
        if (const auto* real = value->get<double>()) seconds = static_cast<float>(*real);
        if (const auto* whole = value->get<std::int64_t>()) seconds = static_cast<float>(*whole);
    }
    // This has to precede the clamp: std::max would let a NaN through, and neither NaN nor
    // infinity converts to nanoseconds. A stored 0.05 passes here and is raised to 0.1 below.
    if (!std::isfinite(seconds)) seconds = static_cast<float>(ClipController::kDefaultPollingInterval);
    seconds = std::max(seconds, static_cast<float>(ClipController::kShortestPollingInterval));
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// Queued instead of posted in place, because seekClipboard calls this while it holds
// captureContext_ and the observers should not run under that lock.
void postDataChangedOnMain() {
    platform::MainQueue::shared().async(
        [] { platform::NotificationCenter::defaultCenter().post(kDataChangedNotification); });
}

}  // namespace

ClipController& ClipController::sharedInstance() {
    static ClipController controller(platform::Pasteboard::general(), platform::KeySender::shared());
    return controller;
}

ClipController::ClipController(platform::Pasteboard& pasteboard, platform::KeySender& keySender,
                               platform::TimerClock& clock)
    : pasteboard_(pasteboard), keySender_(keySender), clock_(clock) {
    // The process-wide services a capture calls are made first, so that they outlive a monitor
    // that is itself process-wide: one that polls while the process ends still finds them. The
    // privacy rule is not among them: it loads at its own start-up step, before the monitor
    // starts, and the program stops the monitor before it ends.
    DBFetcher::sharedInstance();
    ClipFileManager::sharedInstance();
    IndexManager::sharedInstance();
    ConfigureManager::sharedInstance();
    HistoryService::sharedInstance();
}

void ClipController::start() {
    {
        std::lock_guard lock(timerMutex_);
        if (started_) return;
        started_ = true;
    }
    changeObserver_ = pasteboard_.addChangeObserver([this] { pollSoon(); });
    logoutObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        kUserLogoutedNotification, [this](const platform::Notification&) { userLogout(); });
    startClipObserver();
}

bool ClipController::isStarted() const {
    std::lock_guard lock(timerMutex_);
    return started_;
}

ClipController::~ClipController() {
    if (changeObserver_ != 0) pasteboard_.removeChangeObserver(changeObserver_);
    if (logoutObserver_ != 0) platform::NotificationCenter::defaultCenter().removeObserver(logoutObserver_);
    std::lock_guard lock(timerMutex_);
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void ClipController::startClipObserver() {
    {
        std::lock_guard context(captureContext_);
        if (stopped_) return;
    }
    std::shared_ptr<platform::RepeatingTimer> timer;
    {
        std::lock_guard lock(timerMutex_);
        if (!started_) return;
        if (timer_) timer_->invalidate();
        interval_ = configuredInterval();
        timer_ = std::make_shared<platform::RepeatingTimer>(
            interval_, alive_, [this] { seekClipboard(); }, nullptr, clock_);
        timer = timer_;
    }
    // Outside the lock: a change announced meanwhile on the GUI thread only queues a poll.
    timer->fireNow();
}

void ClipController::pollSoon() {
    std::shared_ptr<platform::RepeatingTimer> timer;
    {
        std::lock_guard lock(timerMutex_);
        timer = timer_;
    }
    if (timer) timer->fireSoon();
}

// Invalidating the timer ends further ticks; taking captureContext_ then waits for a capture in
// progress. Once this returns, a late tick or catchClipboard finds stopped_ set and captures
// nothing.
void ClipController::stopClipObserver() {
    {
        std::lock_guard lock(timerMutex_);
        if (timer_) timer_->invalidate();
    }
    std::lock_guard lock(captureContext_);
    stopped_ = true;
}

// Waits while a capture runs, since it needs the same lock.
bool ClipController::isStopped() const {
    std::lock_guard lock(captureContext_);
    return stopped_;
}

void ClipController::seekClipboard() {
    std::lock_guard lock(captureContext_);
    if (stopped_) return;
    std::int64_t count = pasteboard_.changeCount();
    // A zero count is neither examined nor remembered.
    if (count == 0) return;
    const std::int64_t last = lastChangedCount();
    if (last == 0 || count != last) {
        // The clipboard may have changed again since its count was read: remember the count of
        // what the capture examined, or the next poll examines it once more (and captures a
        // write-back that this one skipped).
        const auto contents = pasteboard_.contents();
        // If the count read was 7 and the contents belong to 8, then 8 is remembered and the next
        // poll at 8 does nothing.
        count = std::max(count, contents->changeCount);
        if (captureLocked(*contents)) postDataChangedOnMain();
    }
    // Reached even when the capture refused the contents, so they are not tried again on each
    // tick. The lock is taken after the capture, which locks fieldsMutex_ itself through
    // setCurrentClipHash.
    std::lock_guard fields(fieldsMutex_);
    lastChangedCount_ = count;
}

// Leaves lastChangedCount_ alone, so the next poll may examine the same contents again; a clip
// just stored is then recognised by its hash. Posts nothing: that is left to the caller.
bool ClipController::catchClipboard() {
    std::lock_guard lock(captureContext_);
    if (stopped_) return false;
    return captureLocked(*pasteboard_.contents());
}

void ClipController::userLogout() {
    // The removed rows name the files to delete. Capturing comes after the cleanup, so that a clip
    // it stores is not wiped with the old ones.
    ClipFileManager::sharedInstance().deleteFilesWithHistoryArray(DBKeeper::removeAllData());
    searchWrapper::cleanup();
    catchClipboard();
    // Posted whether or not the capture stored a clip, since the removal alone changed the data.
    platform::NotificationCenter::defaultCenter().post(kDataChangedNotification);
}

std::int64_t ClipController::lastChangedCount() const {
    std::lock_guard lock(fieldsMutex_);
    return lastChangedCount_;
}

std::optional<std::string> ClipController::currentClipHash() const {
    std::lock_guard lock(fieldsMutex_);
    return currentClipHash_;
}

std::optional<std::string> ClipController::skiped() const {
    std::lock_guard lock(fieldsMutex_);
    return skiped_;
}

void ClipController::setSkiped(std::optional<std::string> text) {
    std::lock_guard lock(fieldsMutex_);
    skiped_ = std::move(text);
}

void ClipController::setCurrentClipHash(std::optional<std::string> hash) {
    std::lock_guard lock(fieldsMutex_);
    currentClipHash_ = std::move(hash);
}

// Compares and clears under one lock, so a set text is skipped a single time and copying it again
// is captured. A different text leaves the mark in place.
bool ClipController::skipOnce(const std::string& text) {
    std::lock_guard lock(fieldsMutex_);
    if (!skiped_ || *skiped_ != text) return false;
    skiped_.reset();
    return true;
}

// The interval the timer was last started with; a newer setting shows after the next
// startClipObserver.
std::chrono::nanoseconds ClipController::pollingInterval() const {
    std::lock_guard lock(timerMutex_);
    return interval_;
}

}  // namespace tessaly
