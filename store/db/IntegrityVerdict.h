#pragma once

#include "store/db/Database.h"

#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// What the launch-time integrity check says about the clip database.
enum class IntegrityVerdict {
    Healthy,      // the check answered "ok"
    Damaged,      // a wrong key or real damage: not a database, corrupt, or any answer but "ok"
    Unavailable,  // the file could not be judged (I/O error, full disk, busy, read-only, ...)
};

// `answer` is the check's first column (nullopt when there was no answer), `errorCode` the
// connection's SQLite result code when there was none.
IntegrityVerdict integrityVerdict(const std::optional<std::string>& answer, int errorCode);

// Reads the schema of a just keyed connection: SQLITE_OK, or the error that a wrong key, a file
// that is not a database or an I/O failure gives. Must be the connection's first read: after a
// decryption failure the codec answers later statements with SQLITE_NOMEM.
int probeKey(Database& db);

// Runs "pragma integrity_check;" on the connection and judges its answer; `keyProbe` is what
// probeKey answered.
IntegrityVerdict checkIntegrity(Database& db, int keyProbe);

// Runs one statement of the integrity_check or quick_check family and judges its answer.
IntegrityVerdict judgeCheck(Database& db, std::string_view statement);

}  // namespace tessaly
