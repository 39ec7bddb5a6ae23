/*
 * Runs blocks in FIFO order, either on the thread that calls ManualMainQueue::drain() or on a
 * SerialQueue's own worker thread. Both keep their blocks in a state behind a mutex, take one out
 * under the lock and run it with the lock released, so a block may queue more work on the same
 * queue. An exception from a block is logged and the next block still runs; sync() instead carries
 * it back to its caller.
 */
#include "platform/Queues.h"

#include "core/Replaceable.h"

#include <spdlog/spdlog.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

namespace tessaly::platform {

namespace {

// Static initialisation runs on the thread that goes on to run main().
const std::thread::id programMainThread = std::this_thread::get_id();

// A function-local static, so the slot is ready on first use, even during another file's static
// initialisation.
Replaceable<MainQueue>& mainQueueSlot() {
    static Replaceable<MainQueue> slot([] { return std::make_unique<ManualMainQueue>(); });
    return slot;
}

// Nothing a block throws gets past this point. From the serial worker it would end the program,
// and from drain() it would leave `draining` set to a thread that no longer drains.
void runLoggingFailure(const Block& block, const std::string& where) {
    try {
        block();
    } catch (const std::exception& e) {
        spdlog::error("{}: a queued block threw: {}", where, e.what());
    } catch (...) {
        spdlog::error("{}: a queued block threw", where);
    }
}

}  // namespace

MainQueue& MainQueue::shared() { return mainQueueSlot().get(); }
void MainQueue::install(std::unique_ptr<MainQueue> queue) { mainQueueSlot().install(std::move(queue)); }

// ManualMainQueue

struct ManualMainQueue::State {
    mutable std::mutex mutex;
    std::deque<Block> blocks;
    std::thread::id draining;
};

ManualMainQueue::ManualMainQueue() : state_(std::make_shared<State>()) {}

void ManualMainQueue::async(Block block) {
    std::lock_guard lock(state_->mutex);
    state_->blocks.push_back(std::move(block));
}

bool ManualMainQueue::isCurrent() const {
    std::lock_guard lock(state_->mutex);
    const auto self = std::this_thread::get_id();
    return self == programMainThread || self == state_->draining;
}

std::size_t ManualMainQueue::drain() {
    std::size_t ran = 0;
    std::unique_lock lock(state_->mutex);
    // Saved for a block that calls drain() itself: the inner drain empties the queue and counts
    // its own blocks, then puts the outer drain's thread id back. With two blocks queued, the
    // first of which queues a third, a plain drain() returns 3.
    const auto previous = state_->draining;
    state_->draining = std::this_thread::get_id();
    while (!state_->blocks.empty()) {
        Block block = std::move(state_->blocks.front());
        state_->blocks.pop_front();
        lock.unlock();
        runLoggingFailure(block, "main queue");
        ++ran;
        lock.lock();
    }
    state_->draining = previous;
    return ran;
}

std::size_t ManualMainQueue::pending() const {
    std::lock_guard lock(state_->mutex);
    return state_->blocks.size();
}

// SerialQueue

struct SerialQueue::State {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Block> blocks;
    bool stopping = false;
    std::thread worker;
    std::thread::id workerId;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !blocks.empty(); });
            if (blocks.empty()) return;  // stopping, and everything queued has run
            Block block = std::move(blocks.front());
            blocks.pop_front();
            lock.unlock();
            runLoggingFailure(block, label);
            block = nullptr;  // release what the block captured before waiting again
            lock.lock();
        }
    }
};

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    // The new worker waits for this mutex in run() until workerId is written, so isCurrent() can
    // read the id without locking.
    std::lock_guard lock(state_->mutex);
    // The worker's own reference keeps the state alive after the destructor has detached it.
    state_->worker = std::thread([state = state_] { state->run(); });
    state_->workerId = state_->worker.get_id();
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_one();
    if (isCurrent()) {
        // Destroyed by one of its own blocks: the worker finishes the queue on its own.
        state_->worker.detach();
    } else {
        state_->worker.join();
    }
}

void SerialQueue::async(Block block) {
    // Notified under the lock: once it is released the block may already have run and even
    // destroyed this queue.
    std::lock_guard lock(state_->mutex);
    state_->blocks.push_back(std::move(block));
    state_->wake.notify_one();
}

bool SerialQueue::sync(const Block& block) {
    if (isCurrent()) {
        spdlog::error("{}: refused a block waiting on its own queue (it would wait for ever)", state_->label);
        return false;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference works because the caller stays in finished.get() until the worker has
    // filled the promise. Catching here keeps the exception from runLoggingFailure(), which would
    // log it and leave the caller waiting.
    async([&block, &done] {
        try {
            block();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();  // rethrows what the block threw
    return true;
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == state_->workerId; }

const std::string& SerialQueue::label() const { return state_->label; }

}  // namespace tessaly::platform
