#pragma once

#include "platform/RepeatingTimer.h"
#include "store/desktop/ClipAppHelper.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tessaly {

class ServiceCalls;
namespace platform {
class Workspace;
}

// The application delegate: brings the program up in a fixed order once the event loop runs,
// closes the clip database when it quits, closes the push channel before the system sleeps and
// reconnects and resynchronises after it woke, and checks for a new version every 48 hours.
// It also opens the URLs the clip store asks for. GUI thread only.
class AppDelegate : public ClipAppDelegate, public std::enable_shared_from_this<AppDelegate> {
public:
    static constexpr std::chrono::seconds kFirstVersionCheckDelay{10};
    static constexpr std::chrono::seconds kVersionCheckInterval{172800};
    static constexpr const char* kSleepNotificationName = "PrepareForSleep";

    // The parts that start-up brings up, each a step of its own.
    struct Steps {
        std::function<void()> showStatusIcon;  // the tray icon, before the clip database opens
        // Opens the clip database and then runs `opened` on this thread, at once or later; the
        // process ends when the database is damaged.
        std::function<void(std::function<void()> opened)> openDatabase;
        std::function<void()> indexAllClips;  // the first launch's full-text indexing
        std::function<bool()> isLogined;
        std::function<void()> makeStatusItem;  // the menu controller, given to the icon
        std::function<void()> loadPrivacyRule;
        std::function<void()> registerHotKeys;
        std::function<void()> startClipMonitor;  // polls once at once
        std::function<void()> buildMenu;
        std::function<void()> runLocalServer;
        std::function<void(int page)> showWelcome;
        std::function<bool()> hasWelcomePages;  // a welcome address exists; unset counts as yes
        std::function<void()> quickSync;        // the status menu's quick sync
        std::function<void()> stopClipMonitor;  // waits for a running capture
        std::function<void()> closeDatabase;
    };

    AppDelegate(Steps steps, platform::Workspace& workspace, ServiceCalls& service,
                platform::TimerClock& clock = platform::TimerClock::steady());
    ~AppDelegate() override;

    // Shows the tray icon, then opens the clip database; the rest of the start-up, the first
    // capture included, runs once it is open.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    void receiveWakeNotif();
    void receiveSleepNotif(const std::string& name);

    void initRequest();
    // The first check 10 s from now; then a new repeating timer, which runs one check at once.
    void checkVersion();
    void startCheckVersion();

    void openURL(const std::string& url) override;
    void openFile(const std::filesystem::path& file) override;

    bool hasUpdateCheckTimer() const { return static_cast<bool>(updateCheckTimer_); }

private:
    void finishLaunching();
    void regSystemNotifications();
    void makeUpdateCheckTimer();

    Steps steps_;
    platform::Workspace& workspace_;
    ServiceCalls& service_;
    platform::TimerClock& clock_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // the timers' weakly held target
    std::unique_ptr<platform::RepeatingTimer> updateCheckTimer_;
    std::map<std::uint64_t, std::unique_ptr<platform::TimerClock::Schedule>> pendingChecks_;
    std::uint64_t nextCheck_ = 0;
    bool terminated_ = false;
};

}  // namespace tessaly
