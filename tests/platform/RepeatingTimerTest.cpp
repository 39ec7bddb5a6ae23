/*
 * Drives a repeating timer through a virtual clock, so that intervals pass without real waiting,
 * and checks when, where and how often its handler runs. The fixture's tests share one pattern:
 * move the clock, let the serial queue drain, then compare a counter. Two of them block the queue
 * first, to see what happens to ticks that cannot run yet. The last test leaves the fixture and
 * uses the timer's default clock and queue, so it has to synchronise with real threads.
 */
#include "platform/RepeatingTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

using namespace tessaly::platform;
using namespace std::chrono_literals;

namespace {

struct Target {
    std::atomic<int> fired{0};
};

class RepeatingTimerTest : public ::testing::Test {
protected:
    // The queue is serial, so the empty sync returns only after the ticks queued before it have
    // run; without it the counters would be read too early.
    void advance(TimerClock::Duration by) {
        clock.advance(by);
        queue.sync([] {});  // lets queued ticks run
    }

    VirtualTimerClock clock;
    SerialQueue queue{"test.timer"};
    std::shared_ptr<Target> target = std::make_shared<Target>();
};

}  // namespace

TEST_F(RepeatingTimerTest, FiresOnItsQueueOnceEveryInterval) {
    bool onQueue = false;
    RepeatingTimer timer(
        600ms, target,
        [&, t = target.get()] {
            onQueue = queue.isCurrent();
            ++t->fired;
        },
        &queue, clock);
    advance(599ms);
    EXPECT_EQ(target->fired, 0);
    advance(1ms);
    EXPECT_EQ(target->fired, 1);
    EXPECT_TRUE(onQueue);
    // Stepping one interval at a time drains the queue between ticks, so none is dropped: 1 + 4 =
    // 5 runs.
    for (int i = 0; i < 4; ++i) advance(600ms);
    EXPECT_EQ(target->fired, 5);
}

TEST_F(RepeatingTimerTest, TicksWhileTheLastOneIsStillQueuedAreDropped) {
    RepeatingTimer timer(
        600ms, target, [t = target.get()] { ++t->fired; }, &queue, clock);
    std::promise<void> release;
    queue.async([wait = release.get_future().share()] { wait.wait(); });
    // Moves the clock directly, because the fixture's advance would sync on the blocked queue and
    // never return.
    clock.advance(1800ms);  // three ticks while the queue is busy
    release.set_value();
    queue.sync([] {});
    EXPECT_EQ(target->fired, 1);
}

TEST_F(RepeatingTimerTest, FireNowRunsTheHandlerOnTheCallingThread) {
    std::thread::id ranOn;
    RepeatingTimer timer(
        600ms, target, [&] { ranOn = std::this_thread::get_id(); }, &queue, clock);
    EXPECT_TRUE(timer.fireNow());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(RepeatingTimerTest, FireSoonQueuesOneEarlyTickAndNoneOnceInvalidated) {
    std::atomic<bool> onQueue{false};
    RepeatingTimer timer(
        600ms, target,
        [&, t = target.get()] {
            onQueue = queue.isCurrent();
            ++t->fired;
        },
        &queue, clock);
    std::promise<void> release;
    queue.async([wait = release.get_future().share()] { wait.wait(); });
    timer.fireSoon();  // returns while the queue is busy
    timer.fireSoon();  // dropped: one is waiting
    release.set_value();
    queue.sync([] {});
    EXPECT_EQ(target->fired, 1);
    EXPECT_TRUE(onQueue);
    timer.invalidate();
    timer.fireSoon();
    // Drains the queue so that a tick queued after invalidation would show in the count.
    queue.sync([] {});
    EXPECT_EQ(target->fired, 1);
}

TEST_F(RepeatingTimerTest, InvalidateStopsEveryLaterRun) {
    RepeatingTimer timer(
        600ms, target, [t = target.get()] { ++t->fired; }, &queue, clock);
    advance(600ms);
    timer.invalidate();
    EXPECT_FALSE(timer.isValid());
    EXPECT_FALSE(timer.fireNow());
    advance(6s);
    EXPECT_EQ(target->fired, 1);
}

TEST_F(RepeatingTimerTest, TheHandlerMayInvalidateItsOwnTimer) {
    // Declared before it is filled so that the handler can capture it by reference; no tick comes
    // until the clock is advanced.
    std::unique_ptr<RepeatingTimer> timer;
    timer = std::make_unique<RepeatingTimer>(
        600ms, target,
        [&, t = target.get()] {
            ++t->fired;
            timer->invalidate();
        },
        &queue, clock);
    advance(600ms);
    advance(600ms);
    EXPECT_EQ(target->fired, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RepeatingTimerTest, HoldsItsTargetWeaklyAndStopsWhenItIsGone) {
    int calls = 0;
    RepeatingTimer timer(
        600ms, target, [&] { ++calls; }, &queue, clock);
    const std::weak_ptr<Target> watch = target;
    advance(600ms);
    EXPECT_EQ(calls, 1);
    // Drops the last strong reference: the handler captures only the call counter, and the timer
    // must not own the target.
    target.reset();
    EXPECT_TRUE(watch.expired());
    advance(600ms);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(timer.fireNow());
    EXPECT_FALSE(timer.isValid());
}

TEST(RepeatingTimer, TicksOnTheSteadyClockOnItsOwnQueue) {
    auto target = std::make_shared<int>(0);
    std::mutex mutex;
    std::condition_variable changed;
    int fired = 0;
    std::thread::id ranOn;
    RepeatingTimer timer(1ms, target, [&] {
        std::lock_guard lock(mutex);
        ranOn = std::this_thread::get_id();
        ++fired;
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return fired >= 3; });
    EXPECT_NE(ranOn, std::this_thread::get_id());
    // A tick in progress needs this mutex to finish, so it is released before the timer is
    // invalidated.
    lock.unlock();
    timer.invalidate();
    const int atInvalidate = fired;
    EXPECT_FALSE(timer.fireNow());
    EXPECT_EQ(fired, atInvalidate);
}
