#pragma once

#include <mutex>

namespace tessaly::sync {

// Installs the history loop's step into the shell's HistoryService: the newest marked history
// row goes out (an update when it has a service id, else a creation); after each success the
// next step follows on the main queue; with nothing left the file loop takes over.
void installHistoryPushStep();

// The same loop over the favourite rows, always with creations (the service answers with its
// copy, whose later favourite action is taken over).
class FavouriteService {
public:
    static FavouriteService& sharedInstance();

    // Any thread; returns at once. Nobody logged in: clears the busy flag and does nothing.
    void process();
    bool isRunning() const;
    void setIsRunning(bool running);

private:
    mutable std::mutex mutex_;
    bool isRunning_ = false;
};

}  // namespace tessaly::sync
