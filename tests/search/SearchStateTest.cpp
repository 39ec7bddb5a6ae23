/*
 * Checks how changes to the panel's shared state reach its watchers. Control states are delivered
 * inside the setter, while history and favourite changes go through the main queue. The queue here
 * runs nothing until drain() is called, which lets a test look at the time between a change and
 * its delivery. One Recorder watches all three kinds and logs what arrives, so its histories and
 * favourites are meaningful only after a drain.
 */
#include "platform/Queues.h"
#include "search/SearchDataManager.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <vector>

namespace tessaly::search {
namespace {

// Watchers are registered as QObjects, and the manager finds the interface on them itself; the
// QObject base is also what lets it notice that a watcher is gone.
struct Recorder : QObject, SearchHistoryWatcher, SearchStateWatcher, SearchFavouriteWatcher {
    explicit Recorder(SearchDataManager& manager) : manager(manager) {}
    void historyChanged(const std::shared_ptr<HistoryModel>& history) override { histories.push_back(history); }
    void stateChanged(ControlState state) override { states.push_back(state); }
    // The callback carries no value, so the recorder asks the manager and logs what holds at
    // delivery, not what was set.
    void favouriteChanged() override { favourites.push_back(manager.favourite()); }
    SearchDataManager& manager;
    std::vector<std::shared_ptr<HistoryModel>> histories;
    std::vector<ControlState> states;
    std::vector<bool> favourites;
};

class SearchStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager.addHistoryWatcher(&recorder);
        manager.addStateWatcher(&recorder);
        manager.addFavouriteWatcher(&recorder);
    }
    platform::ManualMainQueue queue;
    SearchDataManager manager{queue};
    Recorder recorder{manager};
};

TEST_F(SearchStateTest, StateChangesAreDeliveredAtOnceAndOnlyWhenTheyChange) {
    // The manager starts in this state, so setting it changes nothing and is not recorded.
    manager.setState(ControlState::none);
    manager.setState(ControlState::input);
    manager.setState(ControlState::input);
    EXPECT_EQ(recorder.states, std::vector<ControlState>{ControlState::input});
    EXPECT_EQ(queue.pending(), 0u);
}

TEST_F(SearchStateTest, HistoryComparesByIdentityAndIsDeliveredLater) {
    auto record = std::make_shared<HistoryModel>();
    // A copy has equal content but another address, which tells comparison by identity from
    // comparison by value.
    auto sameClip = std::make_shared<HistoryModel>(*record);
    manager.setHistory(nullptr);  // absent again: nothing
    manager.setHistory(record);
    manager.setHistory(record);    // the same object: nothing
    manager.setHistory(sameClip);  // another object of the same clip: delivered
    EXPECT_TRUE(recorder.histories.empty());
    queue.drain();
    ASSERT_EQ(recorder.histories.size(), 2u);
    EXPECT_EQ(recorder.histories[0], record);
    EXPECT_EQ(recorder.histories[1], sameClip);
}

TEST_F(SearchStateTest, FavouriteDeliveriesReadTheValueCurrentWhenTheyRun) {
    manager.setFavourite(true);
    manager.setFavourite(false);
    queue.drain();
    // Both deliveries run after the second change, so the first one also reads false.
    EXPECT_EQ(recorder.favourites, (std::vector<bool>{false, false}));
}

TEST_F(SearchStateTest, ReleasedWatchersAndWatchersWithoutTheInterfaceAreSkipped) {
    auto lateRecorder = std::make_unique<Recorder>(manager);
    QObject plain;
    manager.addHistoryWatcher(lateRecorder.get());
    manager.addHistoryWatcher(&plain);
    manager.setHistory(std::make_shared<HistoryModel>());
    // Destroyed between the change and its delivery: the queued call must not touch it. The plain
    // QObject lacks the interface and is passed over.
    lateRecorder.reset();
    queue.drain();
    EXPECT_EQ(recorder.histories.size(), 1u);
}

TEST_F(SearchStateTest, AQueuedDeliveryOfAGoneHolderDoesNothing) {
    platform::ManualMainQueue ownQueue;
    {
        SearchDataManager gone(ownQueue);
        gone.addHistoryWatcher(&recorder);
        gone.setHistory(std::make_shared<HistoryModel>());
    }
    // The queued call still runs and is counted, but finds its manager gone and tells nobody.
    EXPECT_EQ(ownQueue.drain(), 1u);
    EXPECT_TRUE(recorder.histories.empty());
}

TEST_F(SearchStateTest, ResetReturnsToAFreshPanelButKeepsTheMenuFlag) {
    manager.setState(ControlState::input);
    manager.setHistory(std::make_shared<HistoryModel>());
    manager.setFavourite(true);
    manager.column = 3;
    manager.menu_showed = true;
    queue.drain();
    // Forgets the notifications of the preparation, so that only those of the reset are compared.
    recorder.states.clear();
    recorder.histories.clear();

    manager.resetState();
    EXPECT_EQ(manager.column, 0);
    EXPECT_EQ(manager.state(), ControlState::select);
    EXPECT_EQ(manager.history(), nullptr);
    EXPECT_FALSE(manager.favourite());
    EXPECT_TRUE(manager.menu_showed);
    EXPECT_EQ(recorder.states, std::vector<ControlState>{ControlState::select});

    manager.resetState();  // already fresh: no state watcher runs
    EXPECT_EQ(recorder.states.size(), 1u);
}

}  // namespace
}  // namespace tessaly::search
