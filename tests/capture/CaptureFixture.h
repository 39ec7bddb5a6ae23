#pragma once

#include "capture/ClipController.h"
#include "platform/Queues.h"
#include "platform/RepeatingTimer.h"
#include "platform/desktop/KeySender.h"
#include "platform/memory/MemoryPasteboard.h"
#include "store/history/HistoryModel.h"
#include "tests/support/RecordingKeySender.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::test {

// One temporary HOME per test process with the in-memory keychain and settings, the manual main
// queue, and the clip database opened there.
class CaptureEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    static platform::ManualMainQueue& mainQueue();
    static const std::filesystem::path& home();
};

// A monitor over an in-memory clipboard with an empty clip store. Its timer runs on a virtual
// clock that never moves, so the tests poll by hand.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes and starts the monitor (which polls once at once).
    ClipController& start();
    // One poll, then delivers what it queued on the main queue.
    void poll();

    void copyText(const std::string& text);
    void copyFile(const std::filesystem::path& file, const std::optional<std::string>& text = std::nullopt);
    void copyImage(const Bytes& encoded, const std::string& type = "image/png",
                   const std::optional<std::string>& hash = std::nullopt);

    struct Row {
        std::string hash;
        std::string category;
        std::string type;
        std::int64_t timestamp = 0;
        std::int64_t secert = 0;
        std::string content;
        std::string fileName;
    };
    // Deletes every clip with its files, the full-text rows and the last captured clip.
    static void clearStore();
    static std::vector<Row> rows();
    static std::optional<Row> rowOf(const std::string& hash);
    static void setTimestamp(const std::string& hash, std::int64_t timestamp);
    static bool hasContentFile(const std::string& hash);
    std::filesystem::path scratch(const std::string& name) const;

    platform::MemoryPasteboard pasteboard_;
    platform::RecordingKeySender keys_;
    platform::VirtualTimerClock clock_;
    std::unique_ptr<ClipController> controller_;
    int dataChanged_ = 0;

private:
    std::uint64_t observer_ = 0;
    std::filesystem::path scratch_;
};

Bytes pngOf(int width, int height, unsigned seed);
Bytes utf8(const std::string& text);

}  // namespace tessaly::test
