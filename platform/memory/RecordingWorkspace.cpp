/*
 * Appends each opened address and file to a list, and lets a test trigger the stored sleep and
 * wake handlers.
 */
#include "platform/memory/RecordingWorkspace.h"

namespace tessaly::platform {

void RecordingWorkspace::openURL(const std::string& url) {
    std::lock_guard lock(mutex_);
    urls_.push_back(url);
}

void RecordingWorkspace::openFile(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    files_.push_back(file);
}

void RecordingWorkspace::setSleepHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    sleepHandler_ = std::move(handler);
}

void RecordingWorkspace::setWakeHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    wakeHandler_ = std::move(handler);
}

std::vector<std::string> RecordingWorkspace::openedURLs() const {
    std::lock_guard lock(mutex_);
    return urls_;
}

std::vector<std::filesystem::path> RecordingWorkspace::openedFiles() const {
    std::lock_guard lock(mutex_);
    return files_;
}

void RecordingWorkspace::sleep() {
    Handler handler;
    {
        // The handler is copied under the lock but called outside it, so it may call this object
        // again, even setSleepHandler(), without a deadlock. The copy stays valid if the stored
        // handler is replaced meanwhile.
        std::lock_guard lock(mutex_);
        handler = sleepHandler_;
    }
    if (handler) handler();
}

void RecordingWorkspace::wake() {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        handler = wakeHandler_;
    }
    // When no handler was set, the event passes without effect.
    if (handler) handler();
}

}  // namespace tessaly::platform
