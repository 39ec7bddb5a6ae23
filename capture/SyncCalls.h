#pragma once

#include "store/history/HistoryModel.h"

#include <memory>
#include <string>

namespace tessaly {

inline constexpr const char* kSyncTypeNonFavourite = "non_fav";
inline constexpr const char* kSyncTypeFavourite = "fav";

// Told how far a content-file download has come, on the main queue.
class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;
    virtual void setProgress(float progress, bool animated) = 0;
};

// What the application shell and the search panel ask of the cloud sync. The sync installs its
// own at start-up; until then nothing is synchronised: the loops and full syncs do nothing, no
// sync is running, the usage light is green and no quota is exceeded.
class SyncCalls {
public:
    virtual ~SyncCalls() = default;

    // One step of the favourites' upload loop; returns at once.
    virtual void favouriteProcess() {}
    // A clip whose content file is not here: starts the content-file loop when the service holds
    // the file and it can come; answers whether it is on its way. Returns at once.
    virtual bool fetchContentFile(const HistoryModel& clip) {
        (void)clip;
        return false;
    }
    // A hash-list pull of the type ("non_fav" or "fav"); returns at once.
    virtual void syncWithType(const std::string& type) { (void)type; }
    virtual bool isSyncingWithType(const std::string& type) {
        (void)type;
        return false;
    }
    // The usage light as "#rrggbb", and whether today's upload quota is used up.
    virtual std::string lightColor() { return "#32a864"; }
    virtual bool isExceed() { return false; }
    // Keeps the observer (weakly) as the one that download progress is reported to.
    virtual void registerGlobalProgress(std::weak_ptr<ProgressObserver> observer) { observer_ = std::move(observer); }
    std::shared_ptr<ProgressObserver> globalProgress() const { return observer_.lock(); }

    static SyncCalls& shared();
    static void install(std::unique_ptr<SyncCalls> calls);

private:
    std::weak_ptr<ProgressObserver> observer_;
};

}  // namespace tessaly
