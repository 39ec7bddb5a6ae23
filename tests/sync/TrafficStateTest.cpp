// The quota state: the usage light and the exceeded flag from the last answer, the fetches that
// the pushed counters start, and how answers replace or empty the cached one.
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "sync/TrafficManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

namespace tessaly::test {
namespace {

using json = nlohmann::json;
using sync::TrafficManager;

struct Quota {
    // Members left out are 0, so Quota{10, 100} also has 0 favourites in 0 storage.
    std::int64_t size = 0, limit = 0, favourites = 0, storage = 0;
};

// The code is the service's verdict inside the answer and is separate from the HTTP status passed
// beside it: code 7 with status 200 is a refusal, code 0 with status 500 a failed call.
TrafficResponse answerOf(const Quota& quota, std::int32_t code = 0) {
    TrafficResponse answer;
    answer.set_code(code);
    answer.set_upload_size(quota.size);
    answer.set_upload_limit(quota.limit);
    answer.set_storage_fav_used(quota.favourites);
    answer.set_storage_limit(quota.storage);
    return answer;
}

class TrafficStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto queue = std::make_unique<platform::ManualMainQueue>();
        // The raw pointer is taken before the move, because the queue belongs to MainQueue
        // afterwards and the tests still have to drain it.
        main_ = queue.get();
        platform::MainQueue::install(std::move(queue));
        // Both notifications go into one list. The observers outlive each manager, so fresh()
        // empties the list and does not register again.
        for (const char* name : {TrafficManager::TRAFFIC_CHANGED, kDataChangedNotification})
            center_.addObserver(name, [this](const platform::Notification& n) { posted_.push_back(n.name); });
        fresh();
    }
    // A new manager: nothing cached, nothing in flight, nothing posted.
    void fresh() {
        // The old manager is let go before its successor is made. A callback left in pending_
        // would be counted as a fetch of the new manager.
        manager_.reset();
        pending_.clear();
        posted_.clear();
        // The fetch function only stores the callback. The size of pending_ is therefore the
        // number of fetches in flight, and each test decides when and how they are answered.
        manager_ = TrafficManager::make(
            center_, [this](TrafficManager::Callback callback) { pending_.push_back(std::move(callback)); });
    }

    // The cached answer, as a good call would leave it.
    void cache(const Quota& quota) {
        // Hands the answer over directly, without a fetch. The drain comes before the clear so
        // that posts caused by this setup are not counted by the test.
        manager_->handleTrafficResponse(answerOf(quota), 200, {});
        main_->drain();
        posted_.clear();
    }
    // Posts from another thread, as the push endpoint's queue does, then runs the main queue.
    void postFromPushQueue(const char* name, json object) {
        // The join makes sure the post has returned before the main queue runs; it also keeps the
        // captured references valid for the whole life of the thread.
        std::thread([&] { center_.post(name, std::move(object)); }).join();
        main_->drain();
    }
    // Answers every call in flight with the figures.
    void answerCalls(const Quota& quota) {
        // The list is moved out first, so a fetch started from inside a callback lands in pending_
        // and does not change the vector being walked. With nothing in flight this is just a
        // drain.
        auto calls = std::move(pending_);
        pending_.clear();
        for (auto& call : calls) call(answerOf(quota), 200);
        main_->drain();
    }
    int count(const std::string& name) const {
        return static_cast<int>(std::count(posted_.begin(), posted_.end(), name));
    }

    // Not owned; the installed MainQueue holds it.
    platform::ManualMainQueue* main_ = nullptr;
    // Declared before the manager, so it is destroyed after the manager that was made with it.
    platform::NotificationCenter center_;
    std::shared_ptr<TrafficManager> manager_;
    std::vector<TrafficManager::Callback> pending_;
    std::vector<std::string> posted_;
};

// Yellow starts above three quarters: 75 of 100 is green, 76 is not. With a limit of 10, 8 is
// still green, which fits a quarter rounded down to 2 (10 - 2 = 8, and 8 is not above 8). The
// exceeded flag is set at the limit itself, but red needs one more: 100 of 100 is exceeded and
// yellow.
TEST_F(TrafficStateTest, TheLightAndTheExceededFlagFollowTheCachedAnswer) {
    struct Case {
        const char* name;
        // Empty means no answer was ever cached, which is a different state from an answer whose
        // limit is 0.
        std::optional<Quota> cached;
        const char* light;
        bool exceeded;
    };
    // Favourites that are not below the storage limit turn the light yellow by themselves. That
    // holds for 0 of 0 too, as the last row shows with just 1 of 100 uploaded.
    const Case cases[] = {
        {"no answer", std::nullopt, "#32a864", false},
        {"no limit known", Quota{500, 0, 0, 0}, "#32a864", false},
        {"L=100 S=75, favourites below storage", Quota{75, 100, 1, 2}, "#32a864", false},
        {"L=100 S=75, favourites fill storage", Quota{75, 100, 2, 2}, "#ffc908", false},
        {"L=100 S=76", Quota{76, 100, 1, 2}, "#ffc908", false},
        {"L=100 S=100", Quota{100, 100, 1, 2}, "#ffc908", true},
        {"L=100 S=101", Quota{101, 100, 1, 2}, "#ff0808", true},
        {"L=10 S=8", Quota{8, 10, 1, 2}, "#32a864", false},
        {"L=10 S=9", Quota{9, 10, 1, 2}, "#ffc908", false},
        {"storage fields both 0", Quota{1, 100, 0, 0}, "#ffc908", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a new manager the first row's "nothing cached" would hold only by its place in
        // the table.
        fresh();
        if (c.cached) cache(*c.cached);
        EXPECT_EQ(manager_->lightColor(), c.light);
        EXPECT_EQ(manager_->isExceed(), c.exceeded);
    }
}

// Pushed counters are compared with the cached answer by band: low, near or full. Moving up a band
// or leaving full starts a fetch, while near to low does not. The pushed figures are only a
// trigger; what gets cached is the answer to the fetch.
TEST_F(TrafficStateTest, PushedCountersFetchOnlyWhenTheBandMoves) {
    struct Case {
        const char* name;
        std::optional<Quota> cached;
        const char* notification;
        // Plain json, so that a row can also push text in place of a number or an array in place
        // of a dictionary; both are ignored.
        json pushed;
        int fetches;
        int trafficChanged;  // after the fetch is answered
    };
    const auto upload = [](std::int64_t size, std::int64_t limit) {
        return json{{"upload_size", size}, {"upload_limit", limit}};
    };
    const char* traffic = kPushPostTrafficNotification;
    const char* storage = kPushPostStorageNotification;
    // Each fetch gets the same answer, so differences in the last column come from the pushed
    // counters. Full to low and full to near start from the same cache, yet only the first posts a
    // change; moves into near fetch silently. For storage, 5 of 5 is full, but a pushed total of 0
    // starts nothing.
    const Case cases[] = {
        {"first counters, none cached", std::nullopt, traffic, upload(1, 100), 1, 1},
        {"pushed limit 0", std::nullopt, traffic, upload(1, 0), 0, 0},
        {"a size that is no number", std::nullopt, traffic, {{"upload_size", "1"}, {"upload_limit", 100}}, 0, 0},
        {"no dictionary", std::nullopt, traffic, json::array({1, 100}), 0, 0},
        {"low stays low", Quota{10, 100}, traffic, upload(20, 100), 0, 0},
        {"low to near", Quota{10, 100}, traffic, upload(80, 100), 1, 0},
        {"near stays near", Quota{80, 100}, traffic, upload(90, 100), 0, 0},
        {"near falls to low", Quota{80, 100}, traffic, upload(10, 100), 0, 0},
        {"near to full", Quota{80, 100}, traffic, upload(100, 100), 1, 1},
        {"full stays full", Quota{100, 100}, traffic, upload(120, 100), 0, 0},
        {"full to low", Quota{100, 100}, traffic, upload(1, 100), 1, 1},
        {"full to near", Quota{100, 100}, traffic, upload(80, 100), 1, 0},
        {"storage full, none cached", std::nullopt, storage, {{"total_limit_bytes", 5}, {"fav_usage_bytes", 5}}, 1, 1},
        {"storage with room", std::nullopt, storage, {{"total_limit_bytes", 5}, {"fav_usage_bytes", 4}}, 0, 0},
        {"no favourites", std::nullopt, storage, {{"total_limit_bytes", 0}, {"fav_usage_bytes", 0}}, 0, 0},
        {"storage fills, cached with room",
         Quota{0, 100, 4, 5},
         storage,
         {{"total_limit_bytes", 5}, {"fav_usage_bytes", 5}},
         1,
         1},
        {"storage full, cached full",
         Quota{0, 100, 5, 5},
         storage,
         {{"total_limit_bytes", 5}, {"fav_usage_bytes", 6}},
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.cached) cache(*c.cached);
        postFromPushQueue(c.notification, c.pushed);
        EXPECT_EQ(static_cast<int>(pending_.size()), c.fetches);
        // In rows without a fetch there is no callback to run, and the expected count of posts is
        // 0.
        answerCalls({3, 100, 1, 5});
        EXPECT_EQ(count(TrafficManager::TRAFFIC_CHANGED), c.trafficChanged);
        EXPECT_FALSE(manager_->processing());
    }
}

// Requests made during a fetch are dropped, not queued: neither the push to full nor the explicit
// refresh is made up for after the answer arrives.
TEST_F(TrafficStateTest, AFetchInFlightDropsEveryOtherRequest) {
    postFromPushQueue(kPushPostTrafficNotification, {{"upload_size", 1}, {"upload_limit", 100}});
    ASSERT_EQ(pending_.size(), 1u);
    EXPECT_TRUE(manager_->processing());
    bool droppedRan = false;
    postFromPushQueue(kPushPostTrafficNotification, {{"upload_size", 100}, {"upload_limit", 100}});
    // The completion of a dropped refresh is never called, so a caller must not wait for it.
    manager_->refresh([&](const TrafficResponse&) { droppedRan = true; });
    EXPECT_EQ(pending_.size(), 1u) << "two band changes during one fetch start one";
    answerCalls({1, 100, 1, 5});
    EXPECT_FALSE(droppedRan);
    EXPECT_FALSE(manager_->processing());
    EXPECT_EQ(count(TrafficManager::TRAFFIC_CHANGED), 1);
}

TEST_F(TrafficStateTest, AnswersReplaceKeepOrEmptyTheCache) {
    cache({10, 100, 1, 5});
    // Counts across the whole test: the two accepted answers add one each, the failed and refused
    // ones add nothing.
    int completions = 0;
    const auto counted = [&](const TrafficResponse&) { ++completions; };

    manager_->refresh(counted);
    // Called by hand, because answerCalls can only give status 200 with code 0.
    pending_.back()(answerOf({20, 100, 1, 5}), 200);
    pending_.clear();
    main_->drain();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(count(kDataChangedNotification), 0) << "only the sizes changed";
    EXPECT_EQ(manager_->traffic()->upload_size(), 20);

    // The sizes equal the cached ones and the daily limit goes from 100 to 200, so the limit alone
    // causes the post.
    manager_->refresh(counted);
    pending_.back()(answerOf({20, 200, 1, 5}), 200);
    pending_.clear();
    main_->drain();
    EXPECT_EQ(count(kDataChangedNotification), 1) << "a new daily limit rebuilds the menu";

    for (int status : {0, -1, 500}) {
        SCOPED_TRACE(status);
        manager_->refresh(counted);
        // Status 0 and 500 come with a readable answer whose limit is 1000. Finding 200 afterwards
        // shows that the status alone rejects it; -1 comes with no answer at all.
        pending_.back()(status == -1 ? std::nullopt : std::optional(answerOf({999, 1000})), status);
        pending_.clear();
        main_->drain();
        EXPECT_FALSE(manager_->processing());
        ASSERT_TRUE(manager_->traffic()) << "a call that failed keeps the cached answer";
        EXPECT_EQ(manager_->traffic()->upload_limit(), 200);
    }
    EXPECT_EQ(completions, 2);

    // Starts from an exceeded state, so that emptying the cache visibly clears the flag and turns
    // the light green.
    cache({250, 200, 1, 5});
    ASSERT_TRUE(manager_->isExceed());
    manager_->refresh(counted);
    // The figures equal the cached ones, which leaves the code 7 as the only reason to empty the
    // cache.
    pending_.back()(answerOf({250, 200, 1, 5}, 7), 200);
    pending_.clear();
    main_->drain();
    EXPECT_FALSE(manager_->traffic()) << "a refused answer empties the cache";
    EXPECT_EQ(manager_->lightColor(), "#32a864");
    EXPECT_FALSE(manager_->isExceed());
    EXPECT_EQ(completions, 2);
}

}  // namespace
}  // namespace tessaly::test
