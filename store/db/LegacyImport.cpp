// The one-time import of clipDB.sqlite, the unencrypted clip database of earlier releases.
#include "store/db/ClipSchema.h"
#include "store/db/DBFetcher.h"
#include "store/paths/PathHelper.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
namespace sql = clip_schema;

// Brings a legacy History table to the current 16-column layout, in place.
void upgradeLegacyHistory(Database& db) {
    db.executeUpdate(sql::kDeleteRowsWithoutContent);
    db.executeUpdate(sql::kDeleteEmptyInputRows);
    db.executeUpdate("VACUUM");
    // SQLite adds a NOT NULL column to a table only with a default that is not null, hence the
    // default in these statements. Testing for the column first leaves a table that already has it
    // as it is.
    if (!db.columnExists("secert", "History")) {
        db.executeUpdate("alter table History add secert INTEGER NOT NULL DEFAULT 0");
    }
    if (!db.columnExists("category", "History")) {
        db.executeUpdate(sql::createLegacyHistoryTable("History2"));
        // SELECT * matches columns by position, not by name: History2 must have the columns of
        // History in the same order at this moment, so category is added after the copy.
        db.executeUpdate("INSERT INTO History2 SELECT * FROM History;");
        db.executeUpdate("alter table History2 add category TEXT NOT NULL DEFAULT 'history'");
        db.executeUpdate("CREATE UNIQUE INDEX History_file_hash_category ON History2(file_hash, category);");
        db.executeUpdate("DROP TABLE History;");
        db.executeUpdate("ALTER TABLE History2 RENAME TO History;");
    }
    if (!db.columnExists("favourite", "History")) {
        db.executeUpdate("alter table History add favourite INTEGER NOT NULL DEFAULT 0");
    }
    if (!db.columnExists("key_hash", "History")) {
        db.executeUpdate("alter table History add key_hash TEXT DEFAULT NULL");
    }
    // The declared type keeps the letter case of the CREATE statement, so it is lowered before the
    // comparison. Without a history_id column the type is "" and the rebuild is skipped.
    std::string idType =
        db.stringForQuery("select type from pragma_table_info('History') where name = 'history_id';").value_or("");
    std::transform(idType.begin(), idType.end(), idType.begin(), [](unsigned char c) { return std::tolower(c); });
    if (idType == "integer") {
        // SQLite cannot change a column's type in place, so the rows move to a new table that then
        // takes the old name. This copy is by position too and relies on the columns added above.
        db.executeUpdate(sql::createHistoryTable("History303"));
        db.executeUpdate("INSERT INTO History303 SELECT * FROM History;");
        // An id of 0, held as a number or as text, becomes null; an id of 7 stays.
        db.executeUpdate("UPDATE History303 set history_id = null where history_id = 0 or history_id = '0'");
        db.executeUpdate("DROP TABLE History;");
        db.executeUpdate("ALTER TABLE History303 RENAME TO History;");
        // Dropping the old table dropped its indexes with it, so the index is made again once the
        // new table has its final name.
        db.executeUpdate(sql::kCreateUniqueIndex);
    }
}

enum class LegacyContent { Unreadable, NoHistory, History };

// Works on a connection of its own and closes it before the import attaches the same file. The
// content stays Unreadable unless the count below gives an answer.
LegacyContent upgradeLegacyFile(const std::string& legacyPath) {
    auto legacy = DatabaseQueue::open(legacyPath);
    if (!legacy) return LegacyContent::Unreadable;
    LegacyContent content = LegacyContent::Unreadable;
    legacy->inDatabase([&](Database& db) {
        // SQLite ignores case in table names, so "HISTORY" counts as well.
        const auto tables =
            db.intForQuery("select count(*) from sqlite_schema where type = 'table' and lower(name) = 'history'");
        if (!tables) return;
        content = *tables > 0 ? LegacyContent::History : LegacyContent::NoHistory;
        if (content == LegacyContent::History) upgradeLegacyHistory(db);
    });
    legacy->close();
    return content;
}

}  // namespace

void DBFetcher::importLegacyDatabase() {
    const std::string legacyPath = PathHelper::getBaseAppLibraryPath() + "/clipDB.sqlite";
    std::error_code ignored;
    // The file's absence marks the import as done, which is why a successful import ends by
    // removing it.
    if (!fs::exists(legacyPath, ignored)) return;

    const LegacyContent content = upgradeLegacyFile(legacyPath);
    // A readable file without a History table has nothing to copy and counts as imported; an
    // unreadable one does not.
    bool imported = content == LegacyContent::NoHistory;
    if (content == LegacyContent::History) {
        pool_->inDatabase([&](Database& db) {
            if (!db.tableExists("History")) {
                db.executeUpdate(sql::createHistoryTable("History"));
                db.executeUpdate(sql::kCreateUniqueIndex);
            }
            if (!db.executeUpdate("ATTACH DATABASE ? as OLDDB KEY '';", {legacyPath})) return;
            // A single statement, so a failing row undoes the whole insert and the file is kept
            // with nothing half copied. The positions match because the upgrade has brought the
            // old table to the current layout.
            imported = db.executeUpdate("INSERT INTO HISTORY SELECT * FROM OLDDB.HISTORY;");
            // Runs after a failed insert too, so that the name OLDDB is free again on this
            // connection.
            db.executeUpdate("DETACH DATABASE OLDDB;");
        });
    }
    if (!imported) {
        // Kept so that no clip is lost; the next launch tries again.
        spdlog::error("old db not imported, kept at {}", legacyPath);
        return;
    }
    std::error_code removeError;
    fs::remove(legacyPath, removeError);
    // Written after a successful removal too, then with "(null)" as the message.
    spdlog::error("rm old db error: {}", removeError ? removeError.message() : "(null)");
}

}  // namespace tessaly
