/*
 * Runs a handler repeatedly on a serial queue, with ticks from either a real thread or a clock
 * moved by hand. The clock's tick does no work itself: it goes through queueTick, which puts one
 * block on the queue, and that block calls State::fire, where validity and target are checked
 * before the handler runs. Timer, tick and queued block share the State by shared_ptr, so a block
 * that outlives the timer still finds it and does nothing.
 */
#include "platform/RepeatingTimer.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>

namespace tessaly::platform {

namespace {

class SteadySchedule final : public TimerClock::Schedule {
public:
    SteadySchedule(TimerClock::Duration interval, std::function<void()> tick)
        : interval_(interval), tick_(std::move(tick)), thread_([this] { run(); }) {}

    ~SteadySchedule() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // stopping_ is set under the mutex, so the worker cannot miss it between its check and its
        // wait. The join makes destruction wait for a running tick, hence a tick must not destroy
        // its own schedule.
        wake_.notify_one();
        thread_.join();
    }

private:
    void run() {
        using Clock = std::chrono::steady_clock;
        auto deadline = Clock::now() + interval_;
        std::unique_lock lock(mutex_);
        for (;;) {
            // A true result means stopping_ was set; false means the deadline passed and a tick is
            // due.
            if (wake_.wait_until(lock, deadline, [this] { return stopping_; })) return;
            // Unlocked during the tick, so that the destructor can set stopping_ meanwhile.
            lock.unlock();
            tick_();
            lock.lock();
            // Counted from the old deadline, not from now, to keep the rhythm. With an interval of
            // 100 ms, a tick due at 100 that ends at 350 moves the deadline to 200, then past 300
            // to 400. The interval must be positive for the loop below to end.
            deadline += interval_;
            // Ticks missed while the machine was busy or asleep are dropped, not caught up on.
            for (const auto now = Clock::now(); deadline <= now;) deadline += interval_;
        }
    }

    const TimerClock::Duration interval_;
    const std::function<void()> tick_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once everything above is ready
};

class SteadyClock final : public TimerClock {
public:
    std::unique_ptr<Schedule> every(Duration interval, std::function<void()> tick) override {
        return std::make_unique<SteadySchedule>(interval, std::move(tick));
    }
};

}  // namespace

TimerClock& TimerClock::steady() {
    static SteadyClock clock;
    return clock;
}

// VirtualTimerClock

struct VirtualTimerClock::State {
    struct Entry {
        Duration interval;
        Duration deadline;
        // Shared so that advance() can keep the function alive while it runs unlocked, even if its
        // schedule is destroyed in the meantime.
        std::shared_ptr<const std::function<void()>> tick;
    };

    mutable std::mutex mutex;
    Duration now{0};
    std::uint64_t nextId = 0;
    std::map<std::uint64_t, Entry> entries;  // by id: of two equal deadlines the older schedule ticks first
};

namespace {

class CallbackSchedule final : public TimerClock::Schedule {
public:
    explicit CallbackSchedule(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {}
    ~CallbackSchedule() override { onEnd_(); }

private:
    std::function<void()> onEnd_;
};

}  // namespace

VirtualTimerClock::VirtualTimerClock() : state_(std::make_shared<State>()) {}
VirtualTimerClock::~VirtualTimerClock() = default;

std::unique_ptr<TimerClock::Schedule> VirtualTimerClock::every(Duration interval, std::function<void()> tick) {
    std::lock_guard lock(state_->mutex);
    const auto id = state_->nextId++;
    state_->entries.emplace(id, State::Entry{interval, state_->now + interval,
                                             std::make_shared<const std::function<void()>>(std::move(tick))});
    // The schedule's end erases its entry; holding the state by shared_ptr lets a schedule outlive
    // the clock.
    return std::make_unique<CallbackSchedule>([state = state_, id] {
        std::lock_guard lock(state->mutex);
        state->entries.erase(id);
    });
}

// Picks the earliest due entry again after each tick, since a tick may add or end schedules. From
// 0, intervals of 2 and 3 (the 2 created first) advanced by 6 tick at 2, 3, 4, 6 and 6, the older
// one first at 6.
void VirtualTimerClock::advance(Duration by) {
    std::unique_lock lock(state_->mutex);
    const auto until = state_->now + by;
    for (;;) {
        State::Entry* due = nullptr;
        for (auto& [id, entry] : state_->entries)
            if (entry.deadline <= until && (!due || entry.deadline < due->deadline)) due = &entry;
        if (!due) break;
        // Set before the tick, so that now() called inside it gives the tick's own deadline.
        state_->now = due->deadline;
        due->deadline += due->interval;
        const auto tick = due->tick;
        lock.unlock();
        (*tick)();
        lock.lock();
    }
    state_->now = until;
}

TimerClock::Duration VirtualTimerClock::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

// RepeatingTimer

struct RepeatingTimer::State {
    std::weak_ptr<void> target;
    Handler handler;
    std::atomic<bool> valid{true};
    std::atomic<bool> queued{false};
    std::recursive_mutex running;  // held while the handler runs; recursive for invalidate() inside it

    bool fire() {
        std::lock_guard lock(running);
        if (!valid) return false;
        // The strong reference keeps the target alive until the handler returns. An empty weak_ptr
        // counts as a target that is gone.
        const auto alive = target.lock();
        if (!alive) {
            valid = false;
            return false;
        }
        handler();
        return true;
    }
};

RepeatingTimer::RepeatingTimer(TimerClock::Duration interval, std::weak_ptr<void> target, Handler handler,
                               SerialQueue* queue, TimerClock& clock)
    : state_(std::make_shared<State>()) {
    state_->target = std::move(target);
    state_->handler = std::move(handler);
    if (!queue) {
        ownQueue_ = std::make_unique<SerialQueue>("tessaly.timer");
        queue = ownQueue_.get();
    }
    queue_ = queue;
    // The tick holds a plain pointer to the queue, so a queue passed in must live until the timer
    // is invalidated.
    schedule_ = clock.every(interval, [state = state_, queue] { queueTick(state, *queue); });
}

void RepeatingTimer::queueTick(const std::shared_ptr<State>& state, SerialQueue& queue) {
    // exchange lets one caller through until the queued block clears the flag; the others drop
    // their tick.
    if (!state->valid || state->queued.exchange(true)) return;
    queue.async([state] {
        // Cleared before the handler runs, so one further tick can wait in the queue during a long
        // run.
        state->queued = false;
        state->fire();
    });
}

void RepeatingTimer::fireSoon() { queueTick(state_, *queue_); }

RepeatingTimer::~RepeatingTimer() { invalidate(); }

bool RepeatingTimer::fireNow() { return state_->fire(); }

// The order matters: valid goes false first so that blocks already queued do nothing, then the
// schedule ends, then the lock waits out a handler on another thread. Inside the handler the
// recursive mutex lets the call pass. Calling it again is harmless.
void RepeatingTimer::invalidate() {
    state_->valid = false;
    {
        std::lock_guard lock(scheduleMutex_);
        schedule_.reset();
    }
    std::lock_guard waitForARunningHandler(state_->running);
}

bool RepeatingTimer::isValid() const { return state_->valid && !state_->target.expired(); }

}  // namespace tessaly::platform
