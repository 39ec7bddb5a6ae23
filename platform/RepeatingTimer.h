#pragma once

#include "platform/Queues.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace tessaly::platform {

// What makes a timer tick: the steady clock in the program, a virtual clock in tests.
class TimerClock {
public:
    using Duration = std::chrono::nanoseconds;

    // Ticks until destroyed; destruction waits for a running tick to end.
    class Schedule {
    public:
        virtual ~Schedule() = default;
    };

    virtual ~TimerClock() = default;
    // Calls `tick` every `interval` (first after one interval) on a thread of the clock's own.
    // Deadlines are fixed: a late tick does not push the later ones back.
    virtual std::unique_ptr<Schedule> every(Duration interval, std::function<void()> tick) = 0;

    static TimerClock& steady();
};

// A clock that moves only when told: advance() runs the due ticks, in deadline order, on the
// calling thread.
class VirtualTimerClock final : public TimerClock {
public:
    VirtualTimerClock();
    ~VirtualTimerClock() override;

    std::unique_ptr<Schedule> every(Duration interval, std::function<void()> tick) override;
    void advance(Duration by);
    Duration now() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A repeating timer without leeway. Each tick runs the handler on the timer's queue (its own
// serial queue, or the one given), while the target lives: the timer holds the target weakly
// and keeps it alive only while the handler runs; once the target is gone the timer stops.
// A tick that comes while the previous one is still queued is dropped, so a slow handler never
// piles up work. Once invalidate() (or the destructor) returns, the handler is not running and
// never runs again.
class RepeatingTimer {
public:
    using Handler = std::function<void()>;

    RepeatingTimer(TimerClock::Duration interval, std::weak_ptr<void> target, Handler handler,
                   SerialQueue* queue = nullptr, TimerClock& clock = TimerClock::steady());
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // Runs the handler now on the calling thread, after a run in progress on the queue ends.
    // Answers false when the timer was invalidated or its target is gone.
    bool fireNow();
    // Queues one run of the handler on the timer's queue now, as an early tick: dropped like a
    // tick when one is already waiting there. Never waits; callable from any thread.
    void fireSoon();
    void invalidate();
    bool isValid() const;

private:
    struct State;
    static void queueTick(const std::shared_ptr<State>& state, SerialQueue& queue);

    std::shared_ptr<State> state_;
    std::unique_ptr<SerialQueue> ownQueue_;
    SerialQueue* queue_ = nullptr;
    std::unique_ptr<TimerClock::Schedule> schedule_;
    std::mutex scheduleMutex_;
};

}  // namespace tessaly::platform
