/*
 * Decides whether the clip database can be used. The key probe comes first, the full check runs
 * when the probe succeeded, and a function without side effects turns the check's answer or the
 * error code into a verdict. An answer outranks the error code, which counts when no row came
 * back.
 */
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
    // The low byte is the primary result code, so an extended code such as SQLITE_CORRUPT_VTAB
    // (267) is judged as SQLITE_CORRUPT (11).
    switch (errorCode & 0xff) {
    case SQLITE_NOTADB:  // also what a wrong key looks like
    case SQLITE_CORRUPT: return IntegrityVerdict::Damaged;
    default: return IntegrityVerdict::Unavailable;
    }
}

int probeKey(Database& db) {
    ResultSet rows = db.executeQuery("select count(*) from sqlite_schema;");
    if (!rows.isValid()) return db.lastErrorCode();
    // A count gives one row even for an empty schema, so no row here means that the read failed.
    return rows.next() ? SQLITE_OK : db.lastErrorCode();
}

IntegrityVerdict checkIntegrity(Database& db, int keyProbe) {
    std::optional<std::string> answer;
    int errorCode = keyProbe;
    if (keyProbe == SQLITE_OK) {
        ResultSet rows = db.executeQuery("pragma integrity_check;");
        if (rows.next())
            answer = rows.stringForColumn(0).value_or("");
        else
            errorCode = db.lastErrorCode();
    }
    const IntegrityVerdict verdict = integrityVerdict(answer, errorCode);
    if (verdict == IntegrityVerdict::Unavailable) {
        spdlog::error("database could not be checked ({}): {}", errorCode, sqlite3_errstr(errorCode));
    }
    return verdict;
}

}  // namespace tessaly
