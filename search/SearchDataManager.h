#pragma once

#include "search/ControlState.h"
#include "store/history/HistoryModel.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

namespace tessaly::platform {
class MainQueue;
}

namespace tessaly::search {

// Watcher interfaces. A watcher is a QObject that implements one or more of them; it is held
// weakly and skipped once destroyed, or when it does not implement the interface asked for.
struct SearchHistoryWatcher {
    virtual ~SearchHistoryWatcher() = default;
    virtual void historyChanged(const std::shared_ptr<HistoryModel>& history) = 0;
};
struct SearchStateWatcher {
    virtual ~SearchStateWatcher() = default;
    virtual void stateChanged(ControlState state) = 0;
};
struct SearchResponderWatcher {
    virtual ~SearchResponderWatcher() = default;
    virtual void responderChanged(QObject* responder) = 0;
};
struct SearchFavouriteWatcher {
    virtual ~SearchFavouriteWatcher() = default;
    virtual void favouriteChanged() = 0;
};

// The search panel's shared state: the keyboard mode, the selected clip (compared by identity:
// one record object per shown item), the selected item of the selected row, the favourites
// filter, the window's focus widget and whether a menu of the panel is open. State changes reach
// their watchers at once; the others one turn later on the main queue, one delivery per change.
class SearchDataManager {
public:
    explicit SearchDataManager(platform::MainQueue& mainQueue);
    ~SearchDataManager();
    SearchDataManager(const SearchDataManager&) = delete;
    SearchDataManager& operator=(const SearchDataManager&) = delete;

    static SearchDataManager& sharedInstance();

    std::int64_t column = 0;   // item 0 to 4 of the selected row
    bool menu_showed = false;  // the panel stays while one of its menus is open

    const std::shared_ptr<HistoryModel>& history() const { return history_; }
    void setHistory(std::shared_ptr<HistoryModel> history);
    ControlState state() const { return state_; }
    void setState(ControlState state);
    QObject* fireResponder() const { return fireResponder_.data(); }
    void setFireResponder(QObject* responder);
    bool favourite() const { return favourite_; }
    void setFavourite(bool favourite);

    // A freshly shown panel: column 0, select, no clip, no filter; menu_showed stays.
    void resetState();

    void addHistoryWatcher(QObject* watcher) { historyWatchers_.emplace_back(watcher); }
    void addStateWatcher(QObject* watcher) { stateRegisters_.emplace_back(watcher); }
    void addResponderWatcher(QObject* watcher) { responderWatchers_.emplace_back(watcher); }
    void addFavouriteWatcher(QObject* watcher) { favouriteWatchers_.emplace_back(watcher); }

private:
    using Watchers = std::vector<QPointer<QObject>>;
    template <typename Interface, typename Call>
    static void notify(Watchers& watchers, Call call);

    platform::MainQueue& mainQueue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<HistoryModel> history_;
    Watchers historyWatchers_;
    Watchers stateRegisters_;
    ControlState state_ = ControlState::none;
    Watchers responderWatchers_;
    QPointer<QObject> fireResponder_;
    bool favourite_ = false;
    Watchers favouriteWatchers_;
};

}  // namespace tessaly::search
