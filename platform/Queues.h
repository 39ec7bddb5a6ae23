#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tessaly::platform {

using Block = std::function<void()>;

// The main (GUI) queue. The program installs the Qt one at start-up; tests install a manual
// queue and drain it themselves. Before anything is installed, shared() is a manual queue.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void async(Block block) = 0;
    virtual bool isCurrent() const = 0;

    static MainQueue& shared();
    static void install(std::unique_ptr<MainQueue> queue);
};

// A main queue that runs blocks only when drained: the test stand-in. It is current on the
// program's main thread, and on any thread while that thread drains it.
class ManualMainQueue : public MainQueue {
public:
    ManualMainQueue();
    void async(Block block) override;
    bool isCurrent() const override;
    // Runs queued blocks (also those queued while draining) on the calling thread; returns how many ran.
    std::size_t drain();
    std::size_t pending() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A serial queue with one worker thread: blocks run one at a time in FIFO order.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();  // runs what is queued, then stops the worker
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Block block);
    // Runs the block on the queue and waits for it. A block of this queue waiting on its own
    // queue would wait for ever: such a call is refused (logged, the block does not run) and
    // answers false.
    bool sync(const Block& block);
    bool isCurrent() const;
    const std::string& label() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tessaly::platform
