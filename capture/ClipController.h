#pragma once

#include "platform/NotificationCenter.h"
#include "platform/RepeatingTimer.h"
#include "platform/desktop/KeySender.h"
#include "platform/desktop/Pasteboard.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tessaly {

class HistoryModel;
struct PluginObject;  // a plug-in's descriptor, defined by the plug-in runtime

// The clipboard monitor. It polls the clipboard's change count at once when the clipboard
// announces a change, and on a repeating timer for owners that announce nothing; when it moved,
// one capture turns the copy (a file, else a text, else an image) into a clip: privacy decision,
// duplicate checks, content file, full-text queue, row, last captured clip, upload kick. A poll
// that stored or refreshed a clip posts DATA_CHANGED on the main queue.
//
// Every poll and capture runs inside one capture context (a lock held for the whole poll), so the
// start-up poll, the timer and the log-out capture never overlap. The fields (count, current
// clip, skipped text) have a lock of their own, held only for a read or a change: the status menu
// and the write-back on the GUI thread never wait for a capture (a 4K screenshot takes a second).
//
// The same class writes clips back to the clipboard and pastes them.
class ClipController {
public:
    static constexpr double kDefaultPollingInterval = 0.6;  // seconds, when CLIP_MONITOR_SPEED is unset
    static constexpr double kShortestPollingInterval = 0.1;

    // The process's monitor, made on first call (not started): the general clipboard, the shared
    // key sender, the steady clock.
    static ClipController& sharedInstance();

    // Starts nothing: neither polls nor observes until start().
    ClipController(platform::Pasteboard& pasteboard, platform::KeySender& keySender,
                   platform::TimerClock& clock = platform::TimerClock::steady());
    ~ClipController();
    ClipController(const ClipController&) = delete;
    ClipController& operator=(const ClipController&) = delete;

    // Starts the monitor, once: observes USER_LOGOUTED and the clipboard's announced changes,
    // starts the timer and polls at once on the calling thread. Later calls do nothing.
    void start();
    bool isStarted() const;
    // Restarts the timer with the interval of CLIP_MONITOR_SPEED, then polls at once here; nothing
    // before start().
    void startClipObserver();
    // Stops the timer and waits for a running poll or capture to end; from then on neither
    // polls nor captures run. The program calls it before the clip database closes, so that a
    // last copy never leaves a content file without its row.
    void stopClipObserver();
    bool isStopped() const;
    // One poll: the timer's action.
    void seekClipboard();
    // One capture; true when a clip was stored or an existing clip refreshed.
    bool catchClipboard();
    // USER_LOGOUTED: deletes every clip and its files, empties the full-text table, captures
    // what the clipboard holds now and posts DATA_CHANGED synchronously.
    void userLogout();

    std::int64_t lastChangedCount() const;
    std::optional<std::string> currentClipHash() const;
    std::optional<std::string> skiped() const;
    void setSkiped(std::optional<std::string> text);
    // The polling interval now in force.
    std::chrono::nanoseconds pollingInterval() const;

    // Writes a clip back: a text clip's stored text through the plug-in when one is given (its
    // non-empty result only), else the clip's own representation. With record false the written
    // text is skipped once by the next capture. Image and file clips ignore the plug-in.
    // False when nothing was written: the clip's content file is not here yet and its download
    // has been started (the user is told it is on its way).
    bool sendToClipboard(const HistoryModel& clip, const PluginObject* plugin, bool record);
    bool sendToClipboard(const HistoryModel& clip, const PluginObject* plugin);  // recorded
    // Writes a plain text; nothing for an empty one.
    void sendToClipboard(const std::string& text, bool record);
    // Queues Ctrl+V on the main queue and returns at once.
    void paste();

private:
    class Capture;

    bool captureLocked(const platform::PasteboardContents& contents);
    // A poll on the timer's thread, soon; never waits (the clipboard's change signal calls it).
    void pollSoon();
    void setCurrentClipHash(std::optional<std::string> hash);
    // True, clearing it, when the text is the skipped one.
    bool skipOnce(const std::string& text);

    platform::Pasteboard& pasteboard_;
    platform::KeySender& keySender_;
    platform::TimerClock& clock_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // the timer's weakly held target

    mutable std::mutex captureContext_;
    bool stopped_ = false;            // under captureContext_
    bool started_ = false;            // under timerMutex_
    mutable std::mutex fieldsMutex_;  // guards the three fields below
    std::int64_t lastChangedCount_ = 0;
    std::optional<std::string> currentClipHash_;
    std::optional<std::string> skiped_;

    mutable std::mutex timerMutex_;
    std::shared_ptr<platform::RepeatingTimer> timer_;
    std::chrono::nanoseconds interval_{0};
    platform::NotificationCenter::Token logoutObserver_ = 0;
    std::uint64_t changeObserver_ = 0;
};

}  // namespace tessaly
