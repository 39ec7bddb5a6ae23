#pragma once

#include <mutex>

namespace tessaly::sync {

// The content-file loop behind FileService: one step moves the newest clip whose file is on one
// side only (an upload when the service lacks it, else a download); a success goes on with the
// next step on the main queue, a failure leaves the loop idle until the next trigger.
class FileLoop {
public:
    static FileLoop& sharedInstance();

    // Any thread; returns at once.
    void process();
    void next() { process(); }
    bool isRunning() const;

private:
    void finished();

    mutable std::mutex mutex_;
    bool isRunning_ = false;
};

}  // namespace tessaly::sync
