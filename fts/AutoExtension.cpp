#include "fts/Extension.h"

#include <atomic>

namespace tessaly::fts {

namespace {

// The routine table SQLite hands to automatic extensions; the same for every connection.
std::atomic<const sqlite3_api_routines*> routineTable{nullptr};

int automaticEntry(sqlite3* db, char** errorMessage, const sqlite3_api_routines* routines) {
    routineTable.store(routines);
    const int rc = sqlite3_simple_init(db, errorMessage, routines);
    // Not readable yet: an encrypted database before its key. Failing here would leave the
    // connection unusable; registerWithConnection completes it after keying.
    if (rc != SQLITE_NOTADB) return rc;
    sqlite3_exec(db, "", nullptr, nullptr, nullptr);  // a successful call clears the connection's error
    return SQLITE_OK;
}

}  // namespace

int registerAutoExtension() { return sqlite3_auto_extension(reinterpret_cast<void (*)()>(&automaticEntry)); }

int registerWithConnection(sqlite3* db) {
    const sqlite3_api_routines* routines = routineTable.load();
    return routines != nullptr ? sqlite3_simple_init(db, nullptr, routines) : SQLITE_MISUSE;
}

}  // namespace tessaly::fts
