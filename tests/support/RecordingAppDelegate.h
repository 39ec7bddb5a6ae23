#pragma once

#include "store/desktop/ClipAppHelper.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace tessaly::test {

// Stands in for the workspace: keeps the URLs it was asked to open (from any thread) and opens
// no file.
class RecordingAppDelegate final : public ClipAppDelegate {
public:
    void openURL(const std::string& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
    }
    void openFile(const std::filesystem::path&) override {}
    std::vector<std::string> urls() {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> opened_;
};

}  // namespace tessaly::test
