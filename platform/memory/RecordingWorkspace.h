#pragma once

#include "platform/desktop/Workspace.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace tessaly::platform {

// The test stand-in: records what it was asked to open; sleep() and wake() call the handlers.
class RecordingWorkspace : public Workspace {
public:
    void openURL(const std::string& url) override;
    void openFile(const std::filesystem::path& file) override;
    void setSleepHandler(Handler handler) override;
    void setWakeHandler(Handler handler) override;

    std::vector<std::string> openedURLs() const;
    std::vector<std::filesystem::path> openedFiles() const;
    void sleep();
    void wake();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> urls_;
    std::vector<std::filesystem::path> files_;
    Handler sleepHandler_;
    Handler wakeHandler_;
};

}  // namespace tessaly::platform
