#include "store/db/DBFetcher.h"

#include "core/FreedMemory.h"
#include "platform/InstallSecrets.h"
#include "store/db/ClipSchema.h"
#include "store/db/DatabaseFiles.h"
#include "store/db/FullTextExtension.h"
#include "store/paths/PathHelper.h"

#include <openssl/crypto.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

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
// file, up to the limit) and is given back right after. Afterwards the connection keeps a cache
// that holds the pages of the full-text index that the searches walk at 100,000 clips.
constexpr int kIntegrityCheckCacheKiB = 256 * 1024;
constexpr int kWorkingCacheKiB = 8 * 1024;

std::optional<std::string> checkIntegrityWithLargeCache(Database& db) {
    db.executeStatements("pragma cache_size = -" + std::to_string(kIntegrityCheckCacheKiB) + ";");
    std::optional<std::string> answer = db.stringForQuery("pragma integrity_check;");
    db.executeStatements("pragma cache_size = -" + std::to_string(kWorkingCacheKiB) + "; pragma shrink_memory;");
    releaseFreedMemory();  // the pages the check read are not kept for the rest of the run
    return answer;
}

// VACUUM rewrites the whole file; it only reclaims the free pages, so it runs when they are more
// than a small share of the file.
constexpr std::int64_t kVacuumFreePercent = 5;

bool hasSpaceToReclaim(Database& db) {
    const std::int64_t free = db.intForQuery("pragma freelist_count;").value_or(0);
    const std::int64_t pages = db.intForQuery("pragma page_count;").value_or(0);
    return free > 0 && free * 100 > pages * kVacuumFreePercent;
}

}  // namespace

DBFetcher& DBFetcher::sharedInstance() {
    static DBFetcher instance;
    return instance;
}

DBFetcher::DBFetcher() { openSequence(); }

DBFetcher::~DBFetcher() { close(); }

bool DBFetcher::inDatabase(const DatabaseQueue::Block& block) { return pool_ && pool_->inDatabase(block); }

void DBFetcher::close() {
    if (!pool_) return;
    pool_->inDatabase([](Database& db) { db.executeStatements("pragma optimize;"); });
    pool_->close();
}

bool DBFetcher::isOpen() const { return pool_ && pool_->isOpen(); }

void DBFetcher::openSequence() {
    registerFullTextExtension();
    dbPath_ = PathHelper::getBaseAppLibraryPath() + "/clipboard.db";
    std::error_code ignored;
    const bool databaseExisted = fs::file_size(dbPath_, ignored) > 0 && !ignored;
    pool_ = DatabaseQueue::open(dbPath_);
    if (!pool_) {
        spdlog::error("db error");
        return;
    }
    std::optional<Bytes> passphrase = databasePassphrase(databaseExisted);
    if (!passphrase) {
        // Without its key the file cannot be judged: it is left alone, and clips are not stored.
        pool_.reset();
        spdlog::error("db error");
        return;
    }
    if (!keyAndCheckIntegrity(*passphrase)) restoreBackupAndExit();
    refreshBackup();
    setPragmas();
    importLegacyDatabase();
    createSchema();
    pool_->inDatabase([](Database& db) { db.executeUpdate(clip_schema::kDeleteUnknownCategories); });
}

bool DBFetcher::keyAndCheckIntegrity(Bytes& passphrase) {
    std::optional<std::string> answer;
    pool_->inDatabase([&](Database& db) {
        db.setKey(passphrase);
        OPENSSL_cleanse(passphrase.data(), passphrase.size());
        registerFullTextWithConnection(db.handle());
        answer = checkIntegrityWithLargeCache(db);
    });
    if (!answer) return false;
    std::string verdict = *answer;
    std::transform(verdict.begin(), verdict.end(), verdict.begin(), [](unsigned char c) { return std::tolower(c); });
    return verdict == "ok";
}

void DBFetcher::restoreBackupAndExit() {
    pool_->close();
    pool_.reset();
    spdlog::error("数据库损坏, 重启app后将尝试修复");
    const fs::path aside = fs::path(PathHelper::getTmpDir()) / database_files::newUuidName();
    database_files::moveWithCompanions(dbPath_, aside);
    const std::error_code copyError = database_files::copyFile(backupPath(), dbPath_);
    spdlog::error("recover db backup :{}", database_files::describe(copyError));
    spdlog::shutdown();
    std::exit(1);
}

void DBFetcher::refreshBackup() {
    // Every committed page must be in the main file before it is copied.
    pool_->inDatabase([](Database& db) { db.executeStatements("PRAGMA wal_checkpoint(TRUNCATE);"); });
    const std::string tmpFolder = PathHelper::getTmpDir();
    const std::error_code moveError = database_files::moveBackupAside(backupPath(), tmpFolder);
    spdlog::error("backup db move error is :{}", database_files::describe(moveError));
    database_files::prunePreviousBackups(tmpFolder, kPreviousBackupsKept);
    const std::error_code copyError = database_files::copyFile(dbPath_, backupPath());
    spdlog::error("backup db copy error is :{}", database_files::describe(copyError));
}

void DBFetcher::setPragmas() {
    pool_->inDatabase([](Database& db) {
        db.executeStatements("pragma journal_mode = WAL;");
        db.executeStatements("pragma synchronous = normal;");
        db.executeStatements("pragma temp_store = memory;");
        db.executeStatements("pragma mmap_size = 30000000000;");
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
