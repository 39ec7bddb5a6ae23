#pragma once

#include "store/db/Database.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tessaly {

// One connection to one database file, reached only through blocks that run one at a time, in
// the order they arrived, synchronously: inDatabase returns when its block has run. A block runs
// on the calling thread while it holds the queue's turn. A block that calls inDatabase on its own
// queue would wait for ever: that call is refused (logged; the inner block does not run).
class DatabaseQueue {
public:
    using Block = std::function<void(Database&)>;

    // Opens (creating when absent) the file; nullptr when SQLite cannot open it.
    static std::unique_ptr<DatabaseQueue> open(const std::string& path);
    ~DatabaseQueue();  // closes the connection
    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    // False when the block did not run: refused on its own queue, or the queue is closed.
    bool inDatabase(const Block& block);
    // Waits for the running block, then closes the connection; later blocks do not run.
    void close();
    bool isOpen() const;
    const std::string& path() const { return path_; }
    // Calls that have come so far: those that ran, the running one and those waiting their turn.
    std::uint64_t ticketsDrawn() const;

private:
    DatabaseQueue(std::string path, sqlite3* handle);

    class Turn;

    std::string path_;
    sqlite3* handle_;
    mutable std::mutex mutex_;
    std::condition_variable turnChanged_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
    std::thread::id holder_;
};

}  // namespace tessaly
