#include "store/history/DBKeeper.h"

#include "core/DeviceInfo.h"
#include "store/history/DBKeeperRows.h"

namespace tessaly {

void DBKeeper::setLocalFileOkWithHash(const std::string& hash) {
    if (hash.empty()) return;
    history_rows::runUpdate("update History set local_file_ok = ? where file_hash = ?;", {1, hash});
}

// The content stays usable here: local_file_ok is left alone while the service ids, the remote
// flag and the key hash are cleared.
void DBKeeper::setLocalHistoryOnly(const std::string& hash) {
    if (hash.empty()) return;
    history_rows::runUpdate(
        "update History set history_id = NULL, file_ready = ?, file_id = ?, key_hash = NULL where file_hash = ?;",
        {0, 0, hash});
}

void DBKeeper::setRemoteFileReady(std::int64_t ready, const std::string& hash,
                                  const std::optional<std::string>& keyHash) {
    if (hash.empty()) return;
    history_rows::runUpdate("update History set file_ready = ?, key_hash = ? where file_hash = ?;",
                            {ready, keyHash, hash});
}

bool DBKeeper::updateTimestamp(double time, const std::string& hash) {
    return history_rows::runUpdate("update History set timestamp = ? where file_hash is ?;", {time, hash});
}

// Changes the value alone; the row keeps its category.
bool DBKeeper::setFavourite(std::int64_t favourite, const std::string& hash) {
    return history_rows::runUpdate("update History set favourite = ? where file_hash is ?;", {favourite, hash});
}

bool DBKeeper::updateHistoryID(const std::optional<std::string>& historyId, std::int64_t fileId,
                               const std::string& hash) {
    return history_rows::runUpdate("update History set history_id = ?, file_id = ? where file_hash is ?;",
                                   {historyId, fileId, hash});
}

void DBKeeper::setLocalOnlyWithoutKeyHash(const std::string& keyHash) {
    if (keyHash.empty()) return;
    // Read once, so that both marking statements below write the same time.
    const auto now = static_cast<std::int64_t>(numberUnixTimeStamp());
    DBObject::inDatabase([&](Database& db) {
        // Rows that have no key hash are left as they are.
        db.executeUpdate(
            "update History set history_id = NULL, file_ready = 0, file_id = 0, key_hash = NULL where key_hash not "
            "NULL and key_hash is not ?;",
            {keyHash});
        // Runs before the marking, so that rows without local content do not use up places among
        // the newest 30.
        db.executeUpdate("delete from History where local_file_ok = 0;");
        db.executeUpdate("UPDATE history SET change_timestamp = ? where category is 'favourite' and favourite > 0;",
                         {now});
        // The subquery picks hashes rather than rows, so a row of another category sharing a
        // picked hash is marked too.
        db.executeUpdate(
            "UPDATE history SET change_timestamp = ? where file_hash in (select file_hash from history where category "
            "is 'history' and favourite <= 0 order by timestamp desc limit 30);",
            {now});
    });
}

}  // namespace tessaly
