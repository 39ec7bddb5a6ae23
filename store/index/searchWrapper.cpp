#include "store/index/searchWrapper.h"

#include "platform/Queues.h"
#include "store/history/DBKeeperRows.h"

namespace tessaly {
namespace {

constexpr std::int64_t kPageSize = 5;

// Every count and page passes through this one queue, in the order they were asked for.
platform::SerialQueue& searchQueue() {
    static platform::SerialQueue queue("search");
    return queue;
}

}  // namespace

bool searchWrapper::insert(const std::optional<std::string>& text, const std::string& hash) {
    // A refused duplicate still counts as having reached the database.
    return DBObject::inDatabase(
        [&](Database& db) { db.executeUpdate("insert into search(hash, txt) values (?, ?);", {hash, text}); });
}

void searchWrapper::cleanup() { history_rows::runUpdate("delete from search;"); }

std::int64_t searchWrapper::searchCount(std::string_view query, bool favourite) {
    if (query.empty()) return 0;
    const char* sql = favourite
                          ? "select COUNT(DISTINCT file_hash) from history where file_hash in (select hash from "
                            "search_fts where txt match simple_query(?) order by rank) and category = 'favourite' and "
                            "local_file_ok = 1;"
                          : "select COUNT(DISTINCT file_hash) from history where file_hash in (select hash from "
                            "search_fts where txt match simple_query(?) order by rank) and local_file_ok = 1;";
    std::int64_t count = 0;
    searchQueue().sync(
        [&] { DBObject::inDatabase([&](Database& db) { count = db.intForQuery(sql, {query}).value_or(0); }); });
    return count;
}

std::vector<HistoryModel> searchWrapper::searchHistories(std::string_view query, std::int64_t line, bool favourite) {
    if (query.empty()) return {};
    const char* sql =
        favourite ? "select * from history where file_hash in (select hash from search_fts where txt match "
                    "simple_query(?) order by rank) and category = 'favourite' and local_file_ok = 1 group by "
                    "file_hash order by timestamp desc limit 5 OFFSET ?;"
                  : "select * from history where file_hash in (select hash from search_fts where txt match "
                    "simple_query(?) order by rank) and local_file_ok = 1 group by file_hash order by timestamp desc "
                    "limit 5 OFFSET ?;";
    std::vector<HistoryModel> records;
    searchQueue().sync([&] {
        DBObject::inDatabase([&](Database& db) { records = history_rows::all(db, sql, {query, line * kPageSize}); });
    });
    return records;
}

}  // namespace tessaly
