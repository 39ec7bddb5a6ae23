#pragma once

#include "platform/Queues.h"
#include "store/db/DatabaseQueue.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaly {

// The queue of clip hashes waiting to enter the full-text index. Hashes wait in the table
// "queue" of datas/index.db (plain SQLite), so they survive a restart; hashes left from an
// earlier run are worked off once the next hash is queued. One serial worker ("index queue")
// takes the newest hash, reads its content file as UTF-8 (a missing file indexes the empty text,
// invalid UTF-8 indexes NULL), inserts it into the index, removes the hash and goes on until the
// queue is empty; while the clip database is closed the worker takes nothing. Only 32 lower-case
// hexadecimal digits are ever queued.
//
// A damaged index.db, found at start or by a write, is made anew and every text clip queued again.
//
// A hash whose row cannot be removed is logged and passed over for the rest of the process, so
// the worker neither indexes it for ever nor starves the older rows.
class IndexManager {
public:
    static IndexManager& sharedInstance();
    ~IndexManager();
    IndexManager(const IndexManager&) = delete;
    IndexManager& operator=(const IndexManager&) = delete;

    // Both only queue work and return; callable from any thread.
    void addIndex(const std::string& hash);
    void addIndexArray(const std::vector<std::string>& hashes);
    // Schedules one indexing step.
    void doIndex();
    // The hash the worker takes next; nullopt when nothing is waiting.
    std::optional<std::string> lastIndex();
    // Blocks until nothing is waiting (true), or until the time is up (false: the worker stopped
    // with rows left, as while the clip database is closed). Never call it on the worker's queue.
    bool waitUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    platform::SerialQueue& q() { return *q_; }
    // Null when index.db could not be opened; nothing is queued or indexed then.
    DatabaseQueue* dbqueue() { return dbqueue_.get(); }

private:
    IndexManager();
    void enqueue(const std::string& hash);
    // A damaged index.db is made anew (at start, or when a write finds the damage) and every
    // text clip is queued again from its content file.
    void requeueEveryTextClip();
    bool rebuildIfDamaged(Database& db);
    void step();

    std::unique_ptr<DatabaseQueue> dbqueue_;
    std::unique_ptr<platform::SerialQueue> q_;
    std::atomic<bool> stopping_{false};
    std::mutex skippedMutex_;
    std::set<std::string> skipped_;
};

}  // namespace tessaly
