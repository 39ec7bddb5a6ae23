/*
 * Keeps the panel's shared state and tells registered watchers when it changes. Each setter
 * returns early on an equal value, else stores the new one and notifies. setState calls its
 * watchers before it returns; the other three queue the call on the main queue, guarded by alive_
 * in case the manager is gone by then.
 */
#include "search/SearchDataManager.h"

#include "platform/Queues.h"

namespace tessaly::search {

SearchDataManager::SearchDataManager(platform::MainQueue& mainQueue) : mainQueue_(mainQueue) {}

// Queued calls hold this flag weakly and test it before they touch the manager.
SearchDataManager::~SearchDataManager() { *alive_ = false; }

SearchDataManager& SearchDataManager::sharedInstance() {
    static auto* instance = new SearchDataManager(platform::MainQueue::shared());
    return *instance;
}

template <typename Interface, typename Call>
void SearchDataManager::notify(Watchers& watchers, Call call) {
    const Watchers snapshot = watchers;  // a watcher may register others while it is called
    for (const auto& watcher : snapshot) {
        if (auto* target = dynamic_cast<Interface*>(watcher.data())) call(*target);
    }
}

void SearchDataManager::setHistory(std::shared_ptr<HistoryModel> history) {
    if (history == history_) return;
    history_ = std::move(history);
    // The clip is captured with the call, so two changes before the queue runs each deliver their
    // own clip.
    mainQueue_.async([this, alive = std::weak_ptr<bool>(alive_), value = history_] {
        const auto holder = alive.lock();
        if (!holder || !*holder) return;
        notify<SearchHistoryWatcher>(historyWatchers_, [&](auto& w) { w.historyChanged(value); });
    });
}

void SearchDataManager::setState(ControlState state) {
    if (state == state_) return;
    state_ = state;
    notify<SearchStateWatcher>(stateRegisters_, [state](auto& w) { w.stateChanged(state); });
}

void SearchDataManager::setFireResponder(QObject* responder) {
    if (responder == fireResponder_.data()) return;
    fireResponder_ = responder;
    mainQueue_.async([this, alive = std::weak_ptr<bool>(alive_), value = QPointer<QObject>(responder)] {
        const auto holder = alive.lock();
        if (!holder || !*holder) return;
        notify<SearchResponderWatcher>(responderWatchers_, [&](auto& w) { w.responderChanged(value.data()); });
    });
}

void SearchDataManager::setFavourite(bool favourite) {
    if (favourite == favourite_) return;
    favourite_ = favourite;
    // No value travels along: switching on and off before the queue runs gives two calls, and both
    // read false from favourite().
    mainQueue_.async([this, alive = std::weak_ptr<bool>(alive_)] {
        const auto holder = alive.lock();
        if (!holder || !*holder) return;
        notify<SearchFavouriteWatcher>(favouriteWatchers_, [](auto& w) { w.favouriteChanged(); });
    });
}

void SearchDataManager::resetState() {
    // Set before setState, which calls watchers at once: they read column 0, but still the old
    // clip and filter.
    column = 0;
    setState(ControlState::select);
    setHistory(nullptr);
    setFavourite(false);
}

}  // namespace tessaly::search
