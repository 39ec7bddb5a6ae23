/*
 * Runs four statements in order within one database call, so the timestamps go only to rows that
 * survive the delete.
 */
#include "vault/ClipRekeying.h"

#include "store/DBObject.h"
#include "store/DeviceInfo.h"

namespace tessaly {

void detachClipsOfOtherKeys(const std::string& keyHash) {
    // An empty hash would make every keyed clip look foreign.
    if (keyHash.empty()) return;
    DBObject::inDatabase([&](Database& db) {
        db.executeUpdate(
            "update History set history_id = NULL, file_ready = 0, file_id = 0, key_hash = NULL "
            "where key_hash not NULL and key_hash is not ?;",
            {keyHash});
        db.executeUpdate("delete from History where local_file_ok = 0;");
        const auto now = static_cast<std::int64_t>(numberUnixTimeStamp());
        db.executeUpdate("UPDATE history SET change_timestamp = ? where category is 'favourite' and favourite > 0;", {now});
        // Matches by file_hash, so rows sharing content with the newest 30 are stamped too.
        db.executeUpdate(
            "UPDATE history SET change_timestamp = ? where file_hash in (select file_hash from history where category "
            "is 'history' and favourite <= 0 order by timestamp desc limit 30);",
            {now});
    });
}

}  // namespace tessaly
