/*
 * Serializes access to one SQLite connection with a ticket lock. inDatabase and close each build a
 * Turn, which waits for its ticket and passes the turn on when destroyed, even if a block throws.
 * The mutex guards the counters and is not held while a block runs, so other threads can queue up
 * meanwhile.
 */
#include "store/db/DatabaseQueue.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

namespace tessaly {

// Holds the queue's turn for its lifetime; tickets are served in the order they were drawn.
class DatabaseQueue::Turn {
public:
    explicit Turn(DatabaseQueue& queue) : queue_(queue) {
        std::unique_lock lock(queue_.mutex_);
        if (queue_.holder_ == std::this_thread::get_id()) return;  // refused: held by this thread
        // With nextTicket_ at 5 and serving_ at 3, this caller gets 5 and waits for tickets 3 and
        // 4. A refused call returned before drawing, so it leaves no gap that would stall the
        // queue.
        const std::uint64_t ticket = queue_.nextTicket_++;
        queue_.turnChanged_.wait(lock, [&] { return queue_.serving_ == ticket; });
        queue_.holder_ = std::this_thread::get_id();
        held_ = true;
    }
    ~Turn() {
        if (!held_) return;
        {
            std::lock_guard lock(queue_.mutex_);
            queue_.holder_ = {};
            ++queue_.serving_;
        }
        // All waiters must wake, as each waits for its own number; waking a single one could pick
        // the wrong thread.
        queue_.turnChanged_.notify_all();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    bool held() const { return held_; }

private:
    DatabaseQueue& queue_;
    bool held_ = false;
};

std::unique_ptr<DatabaseQueue> DatabaseQueue::open(const std::string& path) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        spdlog::error("cannot open database ({}): {}", rc, handle ? sqlite3_errmsg(handle) : "out of memory");
        // SQLite usually hands out a handle even when opening fails, and it must be closed;
        // closing null does nothing.
        sqlite3_close_v2(handle);
        return nullptr;
    }
    return std::unique_ptr<DatabaseQueue>(new DatabaseQueue(path, handle));
}

DatabaseQueue::DatabaseQueue(std::string path, sqlite3* handle) : path_(std::move(path)), handle_(handle) {}

DatabaseQueue::~DatabaseQueue() { close(); }

bool DatabaseQueue::inDatabase(const Block& block) {
    Turn turn(*this);
    if (!turn.held()) {
        spdlog::error("database block refused: it would wait on its own queue");
        return false;
    }
    // Tested once the turn is held, because a close ahead in the line may have cleared the handle.
    if (!handle_) return false;
    Database database(handle_);
    block(database);
    return true;
}

void DatabaseQueue::close() {
    Turn turn(*this);
    if (!turn.held()) {
        spdlog::error("database close refused inside a block of the same queue");
        return;
    }
    // isOpen reads the handle without a turn, hence the mutex. Declared after turn, this lock is
    // released first; Turn's destructor locks the same mutex and would otherwise deadlock.
    std::lock_guard lock(mutex_);
    if (!handle_) return;
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
}

std::uint64_t DatabaseQueue::ticketsDrawn() const {
    std::lock_guard lock(mutex_);
    return nextTicket_;
}

bool DatabaseQueue::isOpen() const {
    std::lock_guard lock(mutex_);
    return handle_ != nullptr;
}

}  // namespace tessaly
