/*
 * Builds the CREATE TABLE statements for the current and the earlier history layout around the
 * caller's table name.
 */
#include "store/db/ClipSchema.h"

namespace tessaly::clip_schema {

// The name goes in unquoted, so it must already be a valid SQL identifier. A row inserted without
// a category falls under 'history', which kDeleteUnknownCategories keeps.
std::string createHistoryTable(std::string_view table) {
    return "CREATE TABLE " + std::string(table) +
           " (content TEXT NOT NULL, timeStamp REAL NOT NULL DEFAULT 0, deviceName TEXT, file_hash TEXT NOT NULL, "
           "type TEXT, history_id TEXT DEFAULT NULL, file_id INTEGER NOT NULL DEFAULT 0 , file_ready INTEGER NOT "
           "NULL DEFAULT 0, file_name TEXT, change_timestamp INTEGER NOT NULL DEFAULT 0, local_file_ok INTEGER NOT "
           "NULL DEFAULT 0, file_size REAL NOT NULL DEFAULT 0, secert INTEGER NOT NULL DEFAULT 0, category TEXT NOT "
           "NULL DEFAULT 'history', favourite INTEGER NOT NULL DEFAULT 0, key_hash TEXT DEFAULT NULL)";
}

// An unset history_id reads as 0 in this layout but as NULL in the current one, where the column
// is text.
std::string createLegacyHistoryTable(std::string_view table) {
    return "CREATE TABLE " + std::string(table) +
           " (content TEXT NOT NULL, timeStamp REAL NOT NULL DEFAULT 0, deviceName TEXT, file_hash TEXT NOT NULL, "
           "type TEXT, history_id INTEGER NOT NULL DEFAULT 0, file_id INTEGER NOT NULL DEFAULT 0 , file_ready "
           "INTEGER NOT NULL DEFAULT 0, file_name TEXT, change_timestamp INTEGER NOT NULL DEFAULT 0, local_file_ok "
           "INTEGER NOT NULL DEFAULT 0, file_size REAL NOT NULL DEFAULT 0, secert INTEGER NOT NULL DEFAULT 0);";
}

}  // namespace tessaly::clip_schema
