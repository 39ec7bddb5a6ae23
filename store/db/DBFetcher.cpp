#include "store/db/DBFetcher.h"

#include "core/FreedMemory.h"
#include "core/Notifications.h"
#include "platform/InstallSecrets.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "store/db/CipherPages.h"
#include "store/db/ClipSchema.h"
#include "store/db/CompleteCopy.h"
#include "store/db/DatabaseFiles.h"
#include "store/db/EmptyClipDatabase.h"
#include "store/db/FullTextExtension.h"
#include "store/db/HistorySalvage.h"
#include "store/db/IntegrityInParts.h"
#include "store/db/IntegrityVerdict.h"
#include "store/db/StorageAlarm.h"
#include "store/paths/PathHelper.h"

#include <openssl/crypto.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kPreviousBackupsKept = 3;

std::string backupPath() { return PathHelper::getBackupFilePath() + "/clipboard.db"; }

std::optional<Bytes> databasePassphrase(bool databaseExisted) {
    // An existing file is never judged with a passphrase made now: a keyring that is locked or
    // answers late would otherwise get a good database moved aside as damaged.
    using IfMissing = platform::InstallSecrets::IfMissing;
    try {
        return platform::InstallSecrets::databasePassphrase(databaseExisted ? IfMissing::Refuse : IfMissing::Create);
    } catch (const std::exception& error) {
        spdlog::error("database passphrase unavailable: {}", error.what());
        return std::nullopt;
    }
}

// The integrity check walks every b-tree of the file; with the default cache of 2 MiB it reads
// and decrypts the same pages over and over. The cache grows only to the pages read (the whole
// file, up to the limit) and stays until the open ends, so that the full scans of History that
// follow the check find their pages decrypted; then it is given back. Afterwards the connection
// keeps a cache that holds the pages of the full-text index that the searches walk at 100,000 clips.
constexpr int kOpeningCacheKiB = 256 * 1024;
constexpr int kWorkingCacheKiB = 8 * 1024;

void useOpeningCache(Database& db) {
    db.executeStatements("pragma cache_size = -" + std::to_string(kOpeningCacheKiB) + ";");
}

void useWorkingCache(Database& db) {
    db.executeStatements("pragma cache_size = -" + std::to_string(kWorkingCacheKiB) + "; pragma shrink_memory;");
    releaseFreedMemory();  // the pages the open read are not kept for the rest of the run
}

void keepCountsInStep(Database& db) {
    for (const std::string_view statement : clip_schema::kHistoryCounts) db.executeUpdate(statement);
}

// VACUUM rewrites the whole file; it only reclaims the free pages, so it runs when they are more
// than a small share of the file.
constexpr std::int64_t kVacuumFreePercent = 5;

bool hasSpaceToReclaim(Database& db) {
    const std::int64_t free = db.intForQuery("pragma freelist_count;").value_or(0);
    const std::int64_t pages = db.intForQuery("pragma page_count;").value_or(0);
    return free > 0 && free * 100 > pages * kVacuumFreePercent;
}

std::int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The shared instance and the thread that may be opening it; the thread is joined at exit.
struct SharedFetcher {
    std::once_flag made;
    DBFetcher* instance = nullptr;
    std::mutex openerMutex;
    std::thread opener;

    ~SharedFetcher() {
        if (opener.joinable()) opener.join();
    }
};

SharedFetcher& sharedFetcher() {
    static SharedFetcher shared;
    return shared;
}

}  // namespace

DBFetcher& DBFetcher::sharedInstance() {
    SharedFetcher& shared = sharedFetcher();
    std::call_once(shared.made, [&] { shared.instance = &makeShared(OnDamage::EndProcess); });
    return *shared.instance;
}

void DBFetcher::openSharedInstanceInBackground(std::function<void()> opened) {
    SharedFetcher& shared = sharedFetcher();
    std::lock_guard lock(shared.openerMutex);
    if (shared.opener.joinable()) shared.opener.join();
    shared.opener = std::thread([&shared, opened = std::move(opened)]() mutable {
        // The process must not end on this thread while the GUI thread runs: its exit handlers
        // would tear down what the GUI still uses.
        std::call_once(shared.made, [&] { shared.instance = &makeShared(OnDamage::KeepRunning); });
        if (shared.instance->damaged_) {
            platform::MainQueue::shared().async([] { endProcessAfterRestore(); });
        } else if (opened) {
            platform::MainQueue::shared().async(std::move(opened));
        }
    });
}

DBFetcher& DBFetcher::makeShared(OnDamage onDamage) {
    // Made once, by the first caller. Destroyed at exit before whatever its open set up (OpenSSL's
    // clean-up among it), because it is registered for destruction only once it is open.
    static DBFetcher instance(onDamage);
    return instance;
}

DBFetcher::DBFetcher() : DBFetcher(OnDamage::EndProcess) {}

DBFetcher::DBFetcher(OnDamage onDamage) : onDamage_(onDamage) {
    const auto start = std::chrono::steady_clock::now();
    openSequence();
    if (isOpen()) spdlog::info("clip database open in {} ms", millisecondsSince(start));
}

DBFetcher::~DBFetcher() { close(); }

bool DBFetcher::inDatabase(const DatabaseQueue::Block& block) {
    DatabaseQueue* queue = live_.load(std::memory_order_acquire);
    if (!queue) {
        if (this == sharedFetcher().instance) offerRetry();
        return false;
    }
    return queue->inDatabase(block);
}

bool DBFetcher::retryOpen() {
    spdlog::info("the database key is looked up again");
    unavailable_ = Unavailable::None;
    openSequence();
    if (isOpen()) spdlog::info("clip database open: the database key could be read now");
    return isOpen();
}

void DBFetcher::offerRetry() {
    // Asked for at every use (a capture, a menu): a keyring that is still locked is asked again
    // only after a while, and a few times in all.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto last = lastRetry_.load();
    if (unavailable_ != Unavailable::NoKey || retries_ >= kRetries) return;
    if (last != 0 &&
        now - last < std::chrono::duration_cast<std::chrono::steady_clock::duration>(kRetrySpacing).count())
        return;
    retrySharedOpenInBackground();
}

void DBFetcher::retrySharedOpenInBackground(std::function<void()> reopened) {
    SharedFetcher& shared = sharedFetcher();
    DBFetcher* instance = shared.instance;
    // Only a key that could not be read may come later; everything else stays as it was found.
    if (!instance || instance->isOpen() || instance->unavailable_ != Unavailable::NoKey) return;
    if (instance->retries_ >= kRetries || instance->retryClaimed_.exchange(true)) return;
    ++instance->retries_;
    instance->lastRetry_ = std::chrono::steady_clock::now().time_since_epoch().count();
    std::lock_guard lock(shared.openerMutex);
    if (shared.opener.joinable()) shared.opener.join();
    shared.opener = std::thread([instance, reopened = std::move(reopened)]() mutable {
        const bool opened = instance->retryOpen();
        instance->retryClaimed_ = false;
        if (opened) platform::NotificationCenter::defaultCenter().postOnMain(kDataChangedNotification);
        if (instance->damaged_) {
            platform::MainQueue::shared().async([] { endProcessAfterRestore(); });
        } else if (opened && reopened) {
            platform::MainQueue::shared().async(std::move(reopened));
        }
    });
}

void DBFetcher::close() {
    SharedFetcher& shared = sharedFetcher();
    if (this == shared.instance) {
        // A retry of the open may be under way on its thread: it ends before the connection goes.
        std::lock_guard lock(shared.openerMutex);
        if (shared.opener.joinable() && shared.opener.get_id() != std::this_thread::get_id()) shared.opener.join();
    }
    live_ = nullptr;
    if (!pool_) return;
    pool_->inDatabase([](Database& db) { db.executeStatements("pragma optimize;"); });
    pool_->close();
}

bool DBFetcher::isOpen() const {
    DatabaseQueue* queue = live_.load(std::memory_order_acquire);
    return queue && queue->isOpen();
}

void DBFetcher::openSequence() {
    registerFullTextExtension();
    dbPath_ = PathHelper::getBaseAppLibraryPath() + "/clipboard.db";
    std::error_code ignored;
    const bool databaseExisted = fs::file_size(dbPath_, ignored) > 0 && !ignored;
    pool_ = DatabaseQueue::open(dbPath_);
    if (!pool_) {
        unavailable_ = Unavailable::Unreadable;
        spdlog::error("db error");
        StorageAlarm::raise(StorageAlarm::Reason::Unreadable, "clipboard.db cannot be opened");
        return;
    }
    database_files::removeUnfinishedRestores(PathHelper::getTmpDir());
    std::optional<Bytes> passphrase = databasePassphrase(databaseExisted);
    if (!passphrase) {
        // Without its key the file cannot be judged: it is left alone, and clips are not stored.
        pool_.reset();
        unavailable_ = Unavailable::NoKey;
        lastRetry_ = std::chrono::steady_clock::now().time_since_epoch().count();
        spdlog::error("db error");
        StorageAlarm::raise(StorageAlarm::Reason::NoKey,
                            "the database key cannot be read (missing, of the wrong size, or in a keyring that is "
                            "locked or does not answer)");
        return;
    }
    const IntegrityVerdict verdict = keyAndCheckIntegrity(*passphrase);
    if (verdict == IntegrityVerdict::Unavailable) {
        // Not damage (an I/O error, a full disk, a busy or read-only file): every file stays where
        // it is, and clips are not stored in this launch.
        pool_.reset();
        releaseFreedMemory();
        unavailable_ = Unavailable::Unreadable;
        spdlog::error("db error");
        StorageAlarm::raise(StorageAlarm::Reason::Unreadable, "clipboard.db cannot be read");
        return;
    }
    if (verdict == IntegrityVerdict::Damaged && keyOpensNeitherFile()) {
        // Neither the database nor its backup decrypts with the key: the key is wrong, not the
        // files. They stay as they are for the right key to open them.
        pool_.reset();
        unavailable_ = Unavailable::WrongKey;
        spdlog::error("db error: the database key opens neither clipboard.db nor its backup; nothing is moved");
        StorageAlarm::raise(StorageAlarm::Reason::WrongKey, "the database key does not fit clipboard.db");
        return;
    }
    if (verdict == IntegrityVerdict::Damaged) {
        restoreBackup();
        if (onDamage_ == OnDamage::EndProcess) endProcessAfterRestore();
        damaged_ = true;
        return;
    }
    if (!isWritable()) {
        pool_.reset();
        releaseFreedMemory();
        unavailable_ = Unavailable::ReadOnly;
        spdlog::error("db error");
        StorageAlarm::raise(StorageAlarm::Reason::ReadOnly,
                            "clipboard.db or the data folder cannot be written (read-only, or another user's)");
        return;
    }
    refreshBackup();
    setPragmas();
    importLegacyDatabase();
    createSchema();
    addQueryIndexes();
    pool_->inDatabase([](Database& db) {
        db.executeUpdate(clip_schema::kDeleteUnknownCategories);
        keepCountsInStep(db);
        useWorkingCache(db);
    });
    live_.store(pool_.get(), std::memory_order_release);
}

IntegrityVerdict DBFetcher::keyAndCheckIntegrity(Bytes& passphrase) {
    IntegrityVerdict verdict = IntegrityVerdict::Unavailable;
    std::error_code sizeError;
    const std::uintmax_t size = fs::file_size(dbPath_, sizeError);
    IntegrityInParts parts(dbPath_, passphrase, IntegrityInParts::helpersFor(sizeError ? 0 : size));
    pool_->inDatabase([&](Database& db) {
        db.setKey(passphrase);
        OPENSSL_cleanse(passphrase.data(), passphrase.size());
        // The helpers derive the key beside this connection.
        parts.startHelpers();
        const int keyProbe = probeKey(db);
        registerFullTextWithConnection(db.handle());
        const auto start = std::chrono::steady_clock::now();
        useOpeningCache(db);
        verdict = keyProbe == SQLITE_OK ? parts.check(db) : checkIntegrity(db, keyProbe);
        spdlog::info("clip database checked in {} ms", millisecondsSince(start));
    });
    return verdict;
}

bool DBFetcher::isWritable() {
    bool readOnly = true;
    pool_->inDatabase([&](Database& db) { readOnly = sqlite3_db_readonly(db.handle(), "main") != 0; });
    // The journal, the backup and the moves all need the folders themselves.
    for (const std::string& folder : {PathHelper::getBaseAppLibraryPath(), PathHelper::getBackupFilePath()}) {
        if (::access(folder.c_str(), W_OK | X_OK) != 0) readOnly = true;
    }
    return !readOnly;
}

bool DBFetcher::keyOpensNeitherFile() {
    std::optional<Bytes> passphrase = databasePassphrase(true);
    if (!passphrase) return true;
    std::error_code ignored;
    // A file too short for one page is no database of ours whatever the key.
    bool wrongKey = fs::file_size(dbPath_, ignored) >= CipherPages::kPageSize && !ignored &&
                    !CipherPages(dbPath_, *passphrase).anyPageAuthenticates();
    if (wrongKey && fs::exists(backupPath(), ignored)) {
        wrongKey = !CipherPages(backupPath(), *passphrase).anyPageAuthenticates();
    }
    OPENSSL_cleanse(passphrase->data(), passphrase->size());
    return wrongKey;
}

void DBFetcher::restoreBackup() {
    spdlog::error("数据库损坏, 重启app后将尝试修复");
    const std::string tmpFolder = PathHelper::getTmpDir();
    // The backup is copied into tmp first and takes the database's place only when whole.
    const fs::path restored = fs::path(tmpFolder) / (database_files::newUuidName() + database_files::kRestoringSuffix);
    std::error_code copyError = complete_copy::copyWhole(backupPath(), restored, complete_copy::kMinimumDatabaseSize);
    // The error the log names: the backup copy's own, even when a new database took its part.
    const std::error_code backupError = copyError;
    pool_->close();
    pool_.reset();
    std::optional<Bytes> passphrase = databasePassphrase(true);
    if (!passphrase) copyError = std::make_error_code(std::errc::permission_denied);
    const bool noBackup = copyError == std::errc::no_such_file_or_directory || copyError == std::errc::invalid_argument;
    if (!copyError && !opensAsClipDatabase(restored, *passphrase)) {
        std::error_code ignored;
        fs::remove(restored, ignored);
        copyError = std::make_error_code(std::errc::invalid_argument);
    }
    if (copyError == std::errc::invalid_argument || noBackup) {
        // No backup to put back (or one too short or damaged to use): the rows that the damaged
        // file still holds go into a new database instead.
        copyError = makeEmptyClipDatabase(restored, *passphrase);
        if (!copyError) spdlog::error("no usable backup: the damaged database is salvaged into a new one");
    }
    if (!copyError) {
        salvageHistory(dbPath_, restored.string(), *passphrase);
        const fs::path aside = fs::path(tmpFolder) / database_files::newUuidName();
        database_files::moveWithCompanions(dbPath_, aside);
        fs::rename(restored, dbPath_, copyError);
    }
    if (passphrase) OPENSSL_cleanse(passphrase->data(), passphrase->size());
    // Otherwise (a full disk, say) the damaged file stays in place for the next launch to repair.
    const std::string outcome = database_files::describe(copyError ? copyError : backupError);
    if (copyError || backupError) {
        spdlog::error("recover db backup :{}", outcome);
    } else {
        spdlog::info("recover db backup :{}", outcome);
    }
}

void DBFetcher::endProcessAfterRestore() {
    spdlog::shutdown();
    std::exit(1);
}

void DBFetcher::refreshBackup() {
    // Every committed page must be in the main file before it is copied.
    pool_->inDatabase([](Database& db) { db.executeStatements("PRAGMA wal_checkpoint(TRUNCATE);"); });
    const std::string tmpFolder = PathHelper::getTmpDir();
    // The new copy is taken beside the backup first: a failed or short copy never replaces it.
    const fs::path fresh = backupPath() + ".new";
    std::error_code ignored;
    const std::uintmax_t minimumSize = fs::exists(backupPath(), ignored) ? complete_copy::kMinimumDatabaseSize : 0;
    std::error_code copyError = complete_copy::copyWhole(dbPath_, fresh, minimumSize);
    if (!copyError) {
        // Before the first backup there is nothing to move aside, and that is no failure.
        const std::error_code moveError = database_files::linkBackupAside(backupPath(), tmpFolder);
        if (moveError && moveError != std::errc::no_such_file_or_directory) {
            spdlog::error("backup db move error is :{}", database_files::describe(moveError));
        }
        database_files::prunePreviousBackups(tmpFolder, kPreviousBackupsKept);
        fs::rename(fresh, backupPath(), copyError);
    }
    if (copyError) spdlog::error("backup db copy error is :{}", database_files::describe(copyError));
    if (copyError == std::errc::no_space_on_device) {
        StorageAlarm::raise(StorageAlarm::Reason::DiskFull, "the disk is full: the backup copy failed");
    }
}

void DBFetcher::setPragmas() {
    pool_->inDatabase([](Database& db) {
        db.executeStatements("pragma journal_mode = WAL;");
        db.executeStatements("pragma synchronous = normal;");
        db.executeStatements("pragma temp_store = memory;");
        db.executeStatements("pragma mmap_size = 30000000000;");
    });
}

void DBFetcher::addQueryIndexes() {
    pool_->inDatabase([](Database& db) {
        for (const std::string_view statement : clip_schema::kQueryIndexes) db.executeUpdate(statement);
    });
}

void DBFetcher::createSchema() {
    namespace sql = clip_schema;
    pool_->inDatabase([](Database& db) {
        if (db.tableExists("History")) {
            db.executeUpdate(sql::kDeleteRowsWithoutContent);
            db.executeUpdate(sql::kDeleteEmptyInputRows);
            if (hasSpaceToReclaim(db)) db.executeUpdate("VACUUM");
        } else {
            db.executeUpdate(sql::createHistoryTable("History"));
            db.executeUpdate(sql::kCreateUniqueIndex);
        }
        db.executeUpdate(sql::kCreateTimestampIndex);
        db.executeUpdate(sql::kCreateHashIndex);
        if (!db.tableExists("search")) {
            db.executeUpdate(sql::kCreateSearch);
            db.executeUpdate(sql::kCreateSearchFts);
            db.executeUpdate(sql::kCreateSearchInsertTrigger);
            db.executeUpdate(sql::kCreateSearchDeleteTrigger);
            db.executeUpdate(sql::kCreateSearchUpdateTrigger);
        }
        // Also in the launch that creates the tables, or clips deleted in it keep their text indexed.
        db.executeUpdate(sql::kCreateHistoryDeleteTrigger);
    });
}

}  // namespace tessaly
