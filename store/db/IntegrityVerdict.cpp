#include "store/db/IntegrityVerdict.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>

namespace tessaly {

IntegrityVerdict integrityVerdict(const std::optional<std::string>& answer, int errorCode) {
    if (answer) {
        std::string verdict = *answer;
        std::transform(verdict.begin(), verdict.end(), verdict.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return verdict == "ok" ? IntegrityVerdict::Healthy : IntegrityVerdict::Damaged;
    }
    // The low byte is the primary result code, so extended codes are judged with their family:
    // SQLITE_CORRUPT_VTAB, 267, masks to 11, SQLITE_CORRUPT.
    switch (errorCode & 0xff) {
    case SQLITE_NOTADB:  // also what a wrong key looks like
    case SQLITE_CORRUPT: return IntegrityVerdict::Damaged;
    default: return IntegrityVerdict::Unavailable;
    }
}

int probeKey(Database& db) {
    ResultSet rows = db.executeQuery("select count(*) from sqlite_schema;");
    if (!rows.isValid()) return db.lastErrorCode();
    return rows.next() ? SQLITE_OK : db.lastErrorCode();
}

IntegrityVerdict judgeCheck(Database& db, std::string_view statement) {
    std::optional<std::string> answer;
    int errorCode = SQLITE_OK;
    ResultSet rows = db.executeQuery(statement);
    // One row is enough, since any first row but "ok" already means damage. A statement that ends
    // with neither a row nor an error keeps SQLITE_OK or SQLITE_DONE here and comes out as
    // Unavailable.
    if (rows.next())
        answer = rows.stringForColumn(0).value_or("");
    else
        errorCode = db.lastErrorCode();
    const IntegrityVerdict verdict = integrityVerdict(answer, errorCode);
    if (verdict == IntegrityVerdict::Unavailable) {
        spdlog::error("database could not be checked by \"{}\" ({}): {}", statement, errorCode,
                      sqlite3_errstr(errorCode));
    }
    return verdict;
}

IntegrityVerdict checkIntegrity(Database& db, int keyProbe) {
    if (keyProbe != SQLITE_OK) {
        const IntegrityVerdict verdict = integrityVerdict(std::nullopt, keyProbe);
        if (verdict == IntegrityVerdict::Unavailable) {
            spdlog::error("database could not be checked ({}): {}", keyProbe, sqlite3_errstr(keyProbe));
        }
        return verdict;
    }
    return judgeCheck(db, "pragma integrity_check;");
}

}  // namespace tessaly
