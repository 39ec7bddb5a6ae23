/*
 * Builds a keyed, empty clip database in one transaction, and checks whether an existing file
 * opens as one. Both paths get their connection from openKeyed, which closes it when it goes out
 * of scope.
 */
#include "store/db/EmptyClipDatabase.h"

#include "store/db/ClipSchema.h"
#include "store/db/Database.h"
#include "store/db/FullTextExtension.h"
#include "store/db/IntegrityVerdict.h"

#include <sqlite3.h>

#include <memory>

namespace tessaly {
namespace {

struct ConnectionCloser {
    void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// A connection returned here does not prove that the key fits; opensAsClipDatabase probes for
// that. The caller's flags decide whether a missing file is created.
Connection openKeyed(const std::filesystem::path& path, const Bytes& passphrase, int flags) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(handle);
        return nullptr;
    }
    Connection connection(handle);
    Database(handle).setKey(passphrase);
    return connection;
}

std::error_code errorOf(int code) {
    // Reduces an extended code to its primary one: 778, a failed write, gives 10 and falls to
    // io_error.
    switch (code & 0xff) {
    case SQLITE_FULL: return std::make_error_code(std::errc::no_space_on_device);
    case SQLITE_READONLY:
    case SQLITE_PERM: return std::make_error_code(std::errc::permission_denied);
    default: return std::make_error_code(std::errc::io_error);
    }
}

}  // namespace

std::error_code makeEmptyClipDatabase(const std::filesystem::path& path, const Bytes& passphrase) {
    registerFullTextExtension();  // the tokenizer of search_fts
    std::error_code error;
    {
        // The inner scope closes the connection before the half-made file is removed below.
        Connection connection = openKeyed(path, passphrase, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!connection) return std::make_error_code(std::errc::io_error);
        registerFullTextWithConnection(connection.get());
        Database db(connection.get());
        bool made = db.executeStatements("BEGIN") && db.executeUpdate(clip_schema::createHistoryTable("History")) &&
                    db.executeUpdate(clip_schema::kCreateUniqueIndex);
        // Once made is false the remaining statements are skipped, so lastErrorCode still speaks
        // of the one that failed.
        for (const std::string_view statement : clip_schema::kSearchTables) made = made && db.executeUpdate(statement);
        made = made && db.executeStatements("COMMIT");
        if (!made) error = errorOf(db.lastErrorCode());
    }
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return error;
}

bool opensAsClipDatabase(const std::filesystem::path& path, const Bytes& passphrase) {
    // Read-only without the create flag, so checking a missing path fails instead of leaving a new
    // file behind.
    Connection connection = openKeyed(path, passphrase, SQLITE_OPEN_READONLY);
    if (!connection) return false;
    Database db(connection.get());
    return probeKey(db) == SQLITE_OK && db.tableExists("History");
}

}  // namespace tessaly
