/*
 * Picks the row to push with a single query, so the filters and the order apply before the limit
 * of one.
 */
#include "sync/PushSelection.h"

#include "store/db/DBObject.h"
#include "store/db/Database.h"
#include "store/history/HistoryLimits.h"

namespace tessaly::sync {

// Prefixes are compared with substr because "_" is a wildcard in LIKE: 'text_%' would also accept
// "textile", while substr demands a real underscore.
std::optional<HistoryModel> nextMarkedRow(const std::string& category) {
    // The kind is the part of the type before "_": "text", "text_…", "image…", "file…".
    static constexpr const char* kSql =
        "select * from History where change_timestamp > 0 and file_size <= ? and secert = 0 and category = ? "
        "and (type in ('text', 'image', 'file') or substr(type, 1, 5) = 'text_' or substr(type, 1, 6) = 'image_' "
        "or substr(type, 1, 5) = 'file_') order by timeStamp desc limit 1";
    std::optional<HistoryModel> record;
    DBObject::inDatabase([&](Database& db) {
        auto rows = db.executeQuery(kSql, {HistoryLimits::maxFileSize(), category});
        // Built while the result set is open; with no match the record stays empty.
        if (rows.next()) record = HistoryModel::getObjectFrom(rows);
    });
    return record;
}

}  // namespace tessaly::sync
