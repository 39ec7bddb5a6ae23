#include "store/db/IntegrityInParts.h"

#include <openssl/crypto.h>
#include <sched.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>

namespace tessaly {

namespace {

constexpr std::uintmax_t kSmallestFileInParts = 32ull * 1024 * 1024;
constexpr int kMostHelpers = 3;
// A table's check looks its index entries up again and again, so its pages are kept; the quick
// check visits each page once, so a small cache does for it.
constexpr int kTableCheckCacheKiB = 256 * 1024;
constexpr int kQuickCheckCacheKiB = 8 * 1024;

// The caller's connection may be rolling back a journal or recovering a write-ahead log when a
// helper first reads; the helper waits for it.
constexpr int kHelperBusyMilliseconds = 5000;

std::string cacheSize(int kibibytes) { return "pragma cache_size = -" + std::to_string(kibibytes) + ";"; }

// The cores this process may run on (a CPU set or container limit included).
int usableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

std::string tablePartOf(const std::string& table) {
    std::string quoted;
    for (const char c : table) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return "pragma integrity_check('" + quoted + "');";
}

// A helper's own connection: opened without creating the file, read only, modules dropped for
// the quick check (so that it leaves the virtual tables to their own parts).
class HelperConnection {
public:
    HelperConnection(const std::string& path, const Bytes& passphrase, bool withoutModules) {
        if (sqlite3_open_v2(path.c_str(), &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
            SQLITE_OK) {
            spdlog::error("integrity check helper: cannot open the database: {}",
                          handle_ ? sqlite3_errmsg(handle_) : "out of memory");
            return;
        }
        sqlite3_busy_timeout(handle_, kHelperBusyMilliseconds);
        if (withoutModules) sqlite3_drop_modules(handle_, nullptr);
        Database db(handle_);
        db.setKey(passphrase);
        const int probe = probeKey(db);
        if (probe != SQLITE_OK) {
            spdlog::error("integrity check helper: the database cannot be read ({}): {}", probe, sqlite3_errstr(probe));
            return;
        }
        ready_ = db.executeStatements("pragma query_only = 1;");
    }
    ~HelperConnection() { sqlite3_close_v2(handle_); }
    HelperConnection(const HelperConnection&) = delete;
    HelperConnection& operator=(const HelperConnection&) = delete;

    bool ready() const { return ready_; }
    Database database() const { return Database(handle_); }

private:
    sqlite3* handle_ = nullptr;
    bool ready_ = false;
};

}  // namespace

IntegrityInParts::IntegrityInParts(std::string path, const Bytes& passphrase, int helpers)
    : path_(std::move(path)), passphrase_(passphrase), helperCount_(std::max(helpers, 0)) {}

IntegrityInParts::~IntegrityInParts() {
    {
        std::lock_guard lock(mutex_);
        partsListed_ = true;
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
    OPENSSL_cleanse(passphrase_.data(), passphrase_.size());
}

int IntegrityInParts::helpersFor(std::uintmax_t fileSize) {
    if (fileSize < kSmallestFileInParts) return 0;
    return std::clamp(usableCores() - 1, 0, kMostHelpers);
}

void IntegrityInParts::startHelpers() {
    // The logging registry is made on first use: made here, it is never made on two helpers at once.
    spdlog::default_logger_raw();
    for (int i = 0; i < helperCount_; ++i) helpers_.emplace_back([this, i] { runHelper(static_cast<std::size_t>(i)); });
}

void IntegrityInParts::runHelper(std::size_t index) {
    // The first helper runs the quick check; the others and it then share the tables' parts.
    const bool quickChecker = index == 0;
    HelperConnection connection(path_, passphrase_, quickChecker);
    Database db = connection.database();
    if (quickChecker) {
        IntegrityVerdict verdict = IntegrityVerdict::Unavailable;
        const bool stopping = [&] {
            std::lock_guard lock(mutex_);
            return stopping_;
        }();
        if (connection.ready() && !stopping && db.executeStatements(cacheSize(kQuickCheckCacheKiB))) {
            verdict = judgeCheck(db, "pragma quick_check;");
        }
        record(verdict, Source::QuickCheck);
    }
    if (!connection.ready() || !db.executeStatements(cacheSize(kTableCheckCacheKiB))) return;
    Part part;
    while (takePart(part)) record(judgeCheck(db, part.sql), Source::QueuedPart);
}

bool IntegrityInParts::takePart(Part& part) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || partsListed_; });
    if (queue_.empty() || stopping_) return false;
    part = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    return true;
}

void IntegrityInParts::record(IntegrityVerdict verdict, Source source) {
    {
        std::lock_guard lock(mutex_);
        if (verdict == IntegrityVerdict::Damaged) damaged_ = true;
        if (verdict == IntegrityVerdict::Unavailable) unjudged_ = true;
        if (source == Source::QueuedPart) --running_;
        if (source == Source::QuickCheck) quickCheckDone_ = true;
    }
    changed_.notify_all();
}

IntegrityVerdict IntegrityInParts::check(Database& db) {
    if (helpers_.empty()) return checkIntegrity(db, SQLITE_OK);
    std::vector<Part> virtualTables;
    std::deque<Part> tables;
    bool listed = false;
    {
        ResultSet rows = db.executeQuery("SELECT name, rootpage = 0 FROM sqlite_schema WHERE type = 'table';");
        while (rows.next()) {
            Part part{tablePartOf(rows.stringForColumn(0).value_or("")), rows.int64ForColumn(1) != 0};
            (part.virtualTable ? virtualTables.emplace_back(std::move(part)) : tables.emplace_back(std::move(part)));
        }
        listed = rows.isValid() && (db.lastErrorCode() == SQLITE_OK || db.lastErrorCode() == SQLITE_DONE);
    }
    {
        std::lock_guard lock(mutex_);
        queue_ = std::move(tables);
        partsListed_ = true;
        if (!listed) unjudged_ = true;
    }
    changed_.notify_all();
    // This connection has the full-text module: the virtual tables are checked here, first, as
    // they are the longest parts.
    for (const Part& part : virtualTables) record(judgeCheck(db, part.sql), Source::VirtualTable);
    Part part;
    while (takePart(part)) record(judgeCheck(db, part.sql), Source::QueuedPart);
    bool damaged = false;
    bool unjudged = false;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return running_ == 0 && quickCheckDone_; });
        damaged = damaged_;
        unjudged = unjudged_;
    }
    if (damaged) return IntegrityVerdict::Damaged;
    if (unjudged) {
        spdlog::warn("the database could not be checked in parts: it is checked whole");
        return checkIntegrity(db, SQLITE_OK);
    }
    return IntegrityVerdict::Healthy;
}

}  // namespace tessaly
