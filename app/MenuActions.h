#pragma once

#include "store/history/HistoryModel.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tessaly {

class AppWindows;
class ClipController;
class PluginTextProcessor;
class ServiceCalls;
class SyncCalls;
namespace platform {
class UserNotifier;
}

// What the items of the status menu do. Called on the GUI thread.
class MenuActions {
public:
    struct Collaborators {
        ClipController& clips;
        ServiceCalls& service;
        SyncCalls& sync;
        PluginTextProcessor& plugins;
        AppWindows& windows;
        platform::UserNotifier& notifier;
        std::function<void()> buildMenu;
        std::function<void()> quit;
        std::function<bool()> isLogined;
        std::function<bool()> vaultReady;   // the vault key is ready
        std::function<std::int64_t()> now;  // Unix seconds
    };
    // The defaults of the optional collaborators: the login state, the vault key holder, the
    // system clock.
    static Collaborators withDefaults(Collaborators collaborators);

    explicit MenuActions(Collaborators collaborators);

    // A clip of the menu: a favourite without a history row gets one, then the clip is written
    // to the clipboard and pasted.
    void clickItem(const HistoryModel& record);
    // The texts from this clip on, oldest first, joined by line breaks, pasted without being
    // recorded.
    void shiftClickItem(const HistoryModel& record);
    // The plug-in is looked up afresh by its bundle id; one that is gone does nothing.
    void plugin(const HistoryModel& record, const std::string& bundleId);
    void reminder(const HistoryModel& record, std::int64_t type);
    void save(const HistoryModel& record);
    void favourite(HistoryModel record);
    void deleteClip(const HistoryModel& record);
    void unlockSecert(const HistoryModel& record);

    // The quick sync: an incremental pull, then the pending uploads; one at a time.
    void push();
    void syncAll();
    void syncFavourite();
    void login();
    void setting();
    void encrypt();
    void plugins();
    void traffic();
    void search();
    void quit();

    // FILE_DOWNLOAD_DONE: with the auto-set option on, the newest clip goes to the clipboard and
    // the user is told.
    void fileDownloadDone(const HistoryModel& record);
    void showNotif(const HistoryModel& record);

    bool isRefresh() const { return isRefresh_; }

private:
    void onMain(std::function<void()> block);

    Collaborators c_;
    bool isRefresh_ = false;
};

}  // namespace tessaly
