#pragma once

#include "store/db/Database.h"
#include "store/history/HistoryModel.h"

#include <optional>
#include <string_view>
#include <vector>

// Reading History rows inside a database block: shared by the history queries and the searches.
namespace tessaly::history_rows {

inline std::vector<HistoryModel> all(ResultSet rows) {
    std::vector<HistoryModel> records;
    while (rows.next()) records.push_back(HistoryModel::getObjectFrom(rows));
    return records;
}

inline std::vector<HistoryModel> all(Database& db, std::string_view sql, SqlArguments arguments = {}) {
    return all(db.executeQuery(sql, arguments));
}

inline std::optional<HistoryModel> first(Database& db, std::string_view sql, SqlArguments arguments = {}) {
    ResultSet rows = db.executeQuery(sql, arguments);
    if (!rows.next()) return std::nullopt;
    return HistoryModel::getObjectFrom(rows);
}

// One statement in its own block; true when it ran.
inline bool runUpdate(std::string_view sql, SqlArguments arguments = {}) {
    bool ran = false;
    DBObject::inDatabase([&](Database& db) { ran = db.executeUpdate(sql, arguments); });
    return ran;
}

inline const char* categoryOf(bool favourite) { return favourite ? kCategoryFavourite : kCategoryHistory; }

}  // namespace tessaly::history_rows
