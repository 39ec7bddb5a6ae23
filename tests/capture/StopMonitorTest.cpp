// Stopping the monitor before the clip database closes: a capture under way ends first, and none
// runs afterwards, so a last copy never leaves a content file without its row.
#include "CaptureFixture.h"

#include "core/Hash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

// The in-memory clipboard, whose reading waits for the test while it is held.
class HeldPasteboard : public platform::Pasteboard {
public:
    std::int64_t changeCount() const override { return inner.changeCount(); }
    std::shared_ptr<const platform::PasteboardContents> contents() const override {
        // Runs on the capturing thread. It reports that reading has begun before it waits, and the
        // wait gives up the mutex, so release() can get in. When nothing is held it passes
        // straight through.
        std::unique_lock lock(mutex_);
        reading_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        return inner.contents();
    }
    void write(const std::vector<platform::PasteboardItem>& items, const std::optional<std::string>& hash) override {
        inner.write(items, hash);
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
        // Cleared so that waitUntilReading() answers only for a read that begins after this hold.
        reading_ = false;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    bool waitUntilReading() {
        std::unique_lock lock(mutex_);
        // The time limit turns a capture that never reads into a failed assertion instead of a
        // hung test.
        return changed_.wait_for(lock, 5s, [this] { return reading_; });
    }

    platform::MemoryPasteboard inner;

private:
    // The lock, the condition and reading_ are mutable because contents() is const but has to
    // signal and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool held_ = false;
    mutable bool reading_ = false;
};

class StopMonitorTest : public CaptureTest {};

TEST_F(StopMonitorTest, StoppingWaitsForTheRunningCaptureAndNoneRunsAfterIt) {
    HeldPasteboard pasteboard;
    ClipController controller(pasteboard, keys_, clock_);
    controller.start();
    const std::string last = "the last copy before quitting";
    pasteboard.inner.offer({{"text/plain", utf8(last)}});
    pasteboard.hold();
    auto capture = std::async(std::launch::async, [&] { controller.seekClipboard(); });
    ASSERT_TRUE(pasteboard.waitUntilReading());

    auto stop = std::async(std::launch::async, [&] { controller.stopClipObserver(); });
    EXPECT_EQ(stop.wait_for(200ms), std::future_status::timeout);  // the capture is still running
    pasteboard.release();
    capture.get();
    ASSERT_EQ(stop.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(controller.isStopped());
    const auto row = rowOf(md5String(last));
    ASSERT_TRUE(row);
    EXPECT_TRUE(hasContentFile(row->hash));

    const std::string later = "copied while the program quits";
    pasteboard.inner.offer({{"text/plain", utf8(later)}});
    controller.seekClipboard();
    EXPECT_FALSE(controller.catchClipboard());
    controller.startClipObserver();
    EXPECT_FALSE(rowOf(md5String(later)));
    EXPECT_FALSE(hasContentFile(md5String(later)));
}

}  // namespace
}  // namespace tessaly::test
