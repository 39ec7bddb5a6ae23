#pragma once

#include <functional>
#include <mutex>

namespace tessaly {

// The upload loop of history clips, one step per process(). This class is its gate; the cloud
// sync installs the step that pushes the newest clip waiting for upload (or starts the content
// file loop when none waits).
class HistoryService {
public:
    // Starts one push and returns at once: true when a push went out, which keeps the service
    // busy until pushFinished(); false when nothing was sent.
    using PushStep = std::function<bool()>;

    static HistoryService& sharedInstance();

    // Any thread; returns at once. Nobody logged in: clears the busy flag and does nothing.
    // A push under way, or no step installed: does nothing. Otherwise runs the step.
    void process();

    void setPushStep(PushStep step);
    // Called by the step's completion; the step then calls process() for the next clip.
    void pushFinished();
    bool isBusy() const;

private:
    mutable std::recursive_mutex mutex_;  // the step may finish, and go on, from inside itself
    PushStep step_;
    bool busy_ = false;
};

}  // namespace tessaly
