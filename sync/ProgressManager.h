#pragma once

#include "capture/SyncCalls.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tessaly::sync {

// Relays the progress of content-file downloads to the one global progress display (the tray
// icon's spinner), which it holds weakly: a display that has gone is never called.
class ProgressManager {
public:
    static ProgressManager& sharedInstance();

    void registerGlobalProgress(std::weak_ptr<ProgressObserver> display);
    std::shared_ptr<ProgressObserver> globalProgress() const;
    // Any thread: queues on the main queue a call of the display with completed / total (not
    // animated). Nothing for a total of 0 or less (not known yet).
    void progress(std::int64_t completed, std::int64_t total, const std::string& hash);

private:
    mutable std::mutex mutex_;
    std::weak_ptr<ProgressObserver> display_;
};

// Passes on fewer reports than libcurl makes: a report when the fraction has moved by at least
// a hundredth since the last one passed on, and always the first and the final one.
class ProgressThinner {
public:
    bool shouldReport(std::int64_t completed, std::int64_t total);
    // A report was passed on, but not the final one: the display still shows a transfer under way.
    bool unfinished() const { return last_ >= 0.0 && !finalSent_; }

private:
    double last_ = -1.0;
    bool finalSent_ = false;
};

}  // namespace tessaly::sync
