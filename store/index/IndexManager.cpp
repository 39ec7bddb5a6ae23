#include "store/index/IndexManager.h"

#include "core/Clock.h"
#include "core/FreedMemory.h"
#include "core/Hash.h"
#include "core/Utf8.h"
#include "store/db/DBFetcher.h"
#include "store/db/IntegrityVerdict.h"
#include "store/files/ClipFileManager.h"
#include "store/history/DBKeeper.h"
#include "store/index/searchWrapper.h"
#include "store/paths/PathHelper.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <filesystem>

#include <thread>

#include <ctime>

namespace tessaly {

IndexManager& IndexManager::sharedInstance() {
    static IndexManager instance;
    return instance;
}

namespace {

void createQueueTable(Database& db) {
    // Every step deletes a row: without these each deletion waits for the disk twice.
    db.executeStatements("pragma journal_mode = WAL;");
    db.executeStatements("pragma synchronous = normal;");
    db.executeUpdate("create table if not exists queue(hash TEXT UNIQUE, TS INT default 0)");
    // Serves the newest-first pick of every step; a backlog is otherwise scanned once per clip.
    db.executeUpdate("create index if not exists queue_ts on queue(TS)");
}

bool isDamage(int errorCode) {
    const int primary = errorCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void removeDatabaseFiles(const std::string& path) {
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ignored);
}

}  // namespace

IndexManager::IndexManager() {
    // The clip database is made first so that it outlives the worker at exit.
    DBFetcher::sharedInstance();
    const auto path = PathHelper::getDataFilePath("index.db");
    if (path) dbqueue_ = DatabaseQueue::open(*path);
    IntegrityVerdict verdict = IntegrityVerdict::Unavailable;
    if (dbqueue_) dbqueue_->inDatabase([&](Database& db) { verdict = checkIntegrity(db, probeKey(db)); });
    if (verdict == IntegrityVerdict::Damaged) {
        // Nothing else uses the file yet: it is made anew, and what it was waiting for with it.
        spdlog::error("index queue: index.db is damaged; it is made anew and every text clip queued again");
        dbqueue_->close();
        dbqueue_.reset();
        removeDatabaseFiles(*path);
        dbqueue_ = DatabaseQueue::open(*path);
    }
    if (dbqueue_) {
        dbqueue_->inDatabase(createQueueTable);
        if (verdict == IntegrityVerdict::Damaged) requeueEveryTextClip();
    } else {
        spdlog::error("index queue unavailable: index.db cannot be opened");
    }
    q_ = std::make_unique<platform::SerialQueue>("index queue");
}

void IndexManager::requeueEveryTextClip() {
    // Texts already indexed leave the queue unchanged; the others come back from their files.
    const std::vector<std::string> hashes = DBKeeper::getAllHashArray();
    const auto now = static_cast<std::int64_t>(std::chrono::system_clock::to_time_t(Clock::now()));
    dbqueue_->inDatabase([&](Database& db) {
        db.executeStatements("BEGIN");
        for (const std::string& hash : hashes) {
            if (isClipHash(hash)) db.executeUpdate("replace into queue(hash, TS) values(?, ?)", {hash, now});
        }
        db.executeStatements("COMMIT");
    });
}

bool IndexManager::rebuildIfDamaged(Database& db) {
    if (!isDamage(db.lastErrorCode())) return false;
    spdlog::error("index queue: index.db is damaged; it is made anew and every text clip queued again");
    // Emptied in place, on the connection every caller shares.
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
    const bool emptied = db.executeStatements("VACUUM;");
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
    if (!emptied) {
        spdlog::error("index queue: index.db cannot be made anew; nothing is queued until the next start");
        return false;
    }
    createQueueTable(db);
    return true;
}

IndexManager::~IndexManager() {
    stopping_ = true;
    // A step already running when the flag was set queues one more step; once this barrier has
    // passed, every step still queued finds the flag and queues nothing, so the queue can go.
    q_->sync([] {});
    q_.reset();
}

void IndexManager::enqueue(const std::string& hash) {
    const auto now = static_cast<std::int64_t>(std::chrono::system_clock::to_time_t(Clock::now()));
    bool rebuilt = false;
    dbqueue_->inDatabase([&](Database& db) {
        if (db.executeUpdate("replace into queue(hash, TS) values(?, ?)", {hash, now})) return;
        rebuilt = rebuildIfDamaged(db);
        if (rebuilt) db.executeUpdate("replace into queue(hash, TS) values(?, ?)", {hash, now});
    });
    if (rebuilt) requeueEveryTextClip();
}

void IndexManager::addIndex(const std::string& hash) {
    if (!isClipHash(hash) || !dbqueue_) return;
    q_->async([this, hash] { enqueue(hash); });
    doIndex();
}

void IndexManager::addIndexArray(const std::vector<std::string>& hashes) {
    if (hashes.empty() || !dbqueue_) return;
    q_->async([this, hashes] {
        for (const std::string& hash : hashes) {
            if (isClipHash(hash)) enqueue(hash);
        }
    });
    doIndex();
}

void IndexManager::doIndex() {
    q_->async([this] { step(); });
}

std::optional<std::string> IndexManager::lastIndex() {
    if (!dbqueue_) return std::nullopt;
    std::set<std::string> skipped;
    {
        std::lock_guard lock(skippedMutex_);
        skipped = skipped_;
    }
    std::optional<std::string> next;
    dbqueue_->inDatabase([&](Database& db) {
        // Of the newest skipped.size() + 1 rows at least one is not skipped.
        ResultSet rows = db.executeQuery("select hash from queue order by TS desc limit ?",
                                         {static_cast<std::int64_t>(skipped.size() + 1)});
        while (rows.next()) {
            auto hash = rows.stringForColumn(0);
            if (hash && !skipped.contains(*hash)) {
                next = std::move(hash);
                return;
            }
        }
    });
    return next;
}

bool IndexManager::waitUntilIdle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<std::string> before;
    for (;;) {
        q_->sync([] {});  // the step under way, if any, has ended
        const auto next = lastIndex();
        if (!next) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (next == before) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        before = next;
    }
}

void IndexManager::step() {
    if (stopping_) return;
    const auto hash = lastIndex();
    if (!hash || hash->empty()) return;

    // A row that is not a clip hash (a damaged or foreign index.db) is dropped, never indexed.
    if (isClipHash(*hash)) {
        std::optional<std::string> text;
        {
            // The file's bytes go as soon as the text is made: a big clip is not held twice.
            const auto bytes = ClipFileManager::sharedInstance().getDataWithMd5(*hash);
            text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
        }
        if (!isValidUtf8(*text)) text.reset();
        const std::size_t size = text ? text->size() : 0;
        // Without the clip database (closed at exit) the row waits for the next run.
        const bool inserted = searchWrapper::insert(text, *hash);
        text.reset();
        releaseFreedMemoryAfter(size);
        if (!inserted) return;
    }

    bool removed = false;
    dbqueue_->inDatabase(
        [&](Database& db) { removed = db.executeUpdate("delete from queue where hash = ?", {*hash}); });
    if (!removed) {
        spdlog::error("index queue: a queued hash cannot be removed; it is passed over until the next start");
        std::lock_guard lock(skippedMutex_);
        skipped_.insert(*hash);
    }
    // Queued behind whatever arrived meanwhile, so a newly queued hash is taken first.
    q_->async([this] { step(); });
}

}  // namespace tessaly
