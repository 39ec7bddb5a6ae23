#include "store/history/DBKeeper.h"

#include "store/db/ClipSchema.h"
#include "store/history/DBKeeperRows.h"
#include "store/history/HistoryLimits.h"

#include <algorithm>
#include <cctype>

namespace tessaly {
namespace {

constexpr std::int64_t kMenuListCount = 30;
constexpr std::int64_t kLargestList = 200;
// Must equal the limit 5 written into the statement of getHistoriesWithLine, or neighbouring pages
// would overlap or leave gaps.
constexpr std::int64_t kPageSize = 5;

std::vector<HistoryModel> recordsOf(std::string_view sql, SqlArguments arguments = {}) {
    std::vector<HistoryModel> records;
    DBObject::inDatabase([&](Database& db) { records = history_rows::all(db, sql, arguments); });
    return records;
}

std::optional<HistoryModel> recordOf(std::string_view sql, SqlArguments arguments = {}) {
    std::optional<HistoryModel> record;
    DBObject::inDatabase([&](Database& db) { record = history_rows::first(db, sql, arguments); });
    return record;
}

// Binds the size limit as the sole argument, so a statement passed here needs exactly one
// placeholder, the one for file_size.
std::optional<HistoryModel> unprocessed(std::string_view sql) { return recordOf(sql, {HistoryLimits::maxFileSize()}); }

}  // namespace

std::vector<HistoryModel> DBKeeper::getAllHistory() { return getAllHistoryAtCategory(kCategoryHistory); }

std::vector<HistoryModel> DBKeeper::getAllHistoryAtCategory(const std::string& category) {
    return getAllHistoryAtCategory(category, kMenuListCount);
}

std::vector<HistoryModel> DBKeeper::getAllHistoryAtCategory(const std::string& category, std::int64_t count) {
    // The value -1 survives this clamp because it is the smaller one, while 500 becomes 200.
    // SQLite reads a negative limit as no limit, so the cap of 200 does not hold for other
    // negative counts either.
    count = std::min(count, kLargestList);
    if (count == -1) return recordsOf("select * from History where category is ? order by timeStamp desc", {category});
    return recordsOf("select * from History where category is ? order by timeStamp desc limit ?", {category, count});
}

std::vector<HistoryModel> DBKeeper::getHistoriesWithLine(std::int64_t line, bool favourite) {
    return recordsOf(
        "select * from History where category = ? and local_file_ok = 1 order by timestamp desc limit 5 OFFSET ?;",
        {history_rows::categoryOf(favourite), line * kPageSize});
}

std::int64_t DBKeeper::listHistoryCount(bool favourite) {
    std::int64_t count = 0;
    DBObject::inDatabase([&](Database& db) {
        const char* category = history_rows::categoryOf(favourite);
        // Kept in step with every write by the connection's own triggers; counted when they are absent.
        const auto kept = db.intForQuery(clip_schema::kCountOfLocalRows, {category});
        count =
            kept ? *kept
                 : db.intForQuery("select count(*) from history where local_file_ok = 1 and category = ?", {category})
                       .value_or(0);
    });
    return count;
}

std::vector<HistoryModel> DBKeeper::getHistoryGreatThan(double time) {
    return recordsOf(
        "select * from history where category is 'history' and type like 'text%' and timestamp >= ? order by "
        "timestamp",
        {time});
}

std::optional<HistoryModel> DBKeeper::getLatestClip() {
    return recordOf("select * from History order by timestamp desc limit 1;");
}

bool DBKeeper::isLatestClip(const std::optional<std::string>& hash) {
    if (!hash || hash->empty()) return false;
    std::string lowered = *hash;
    // Only the argument is lowered; file_hash is compared as stored. The lambda takes unsigned
    // char because tolower is undefined for negative values other than EOF.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    bool latest = false;
    DBObject::inDatabase([&](Database& db) {
        // The comparison sits in the select list so that the newest row is chosen first and tested
        // afterwards; as a where condition it would find the newest row of that hash instead. An
        // empty table yields no value and thus false.
        latest = db.intForQuery(
                       "select case when file_hash = ? then 1 else 0 end as latest from history order by timestamp "
                       "desc limit 1;",
                       {lowered})
                     .value_or(0) == 1;
    });
    return latest;
}

std::vector<std::string> DBKeeper::getAllHashArray() {
    std::vector<std::string> hashes;
    DBObject::inDatabase([&](Database& db) {
        // Grouping lists a hash once even when rows in both categories carry it, and the loop
        // passes over null hashes.
        ResultSet rows = db.executeQuery("select file_hash from history where type like 'text%' group by file_hash");
        while (rows.next()) {
            if (auto hash = rows.stringForColumn(0)) hashes.push_back(std::move(*hash));
        }
    });
    return hashes;
}

// A record exactly as large as the limit still qualifies.
std::optional<HistoryModel> DBKeeper::getUnProcessHistory() {
    return unprocessed(
        "select * from History where change_timestamp > 0 and file_size <= ? and secert = 0 and category = 'history' "
        "order by timeStamp desc limit 1");
}

std::optional<HistoryModel> DBKeeper::getUnProcessFavourite() {
    return unprocessed(
        "select * from History where change_timestamp > 0 and file_size <= ? and secert = 0 and category = "
        "'favourite' order by timeStamp desc limit 1");
}

std::optional<HistoryModel> DBKeeper::getFileProcessHistory() {
    // Rows the transfer would refuse before any request are passed over, so that one of them
    // (a private clip keeps file_id 999 and never gets a key hash) never blocks the older ones:
    // an upload without a key hash or above the size limit, a download of an encrypted type
    // without a key hash, a kind that is not synchronised.
    return recordOf(
        "select * from History where (file_ready + local_file_ok = 1) and file_id > 0"
        " and (case when instr(type, '_') > 0 then substr(type, 1, instr(type, '_') - 1) else type end)"
        "     in ('text', 'image', 'file')"
        // Implied by the two cases below; written out so that the partial index idx_file_transfer answers.
        " and (ifnull(key_hash, '') != '' or ('+' || type || '+') not like '%+enc+%')"
        " and ((file_ready = 0 and ifnull(key_hash, '') != '' and file_size <= ?)"
        "   or (file_ready = 1 and (ifnull(key_hash, '') != '' or ('+' || type || '+') not like '%+enc+%')))"
        " order by timeStamp desc limit 1",
        {HistoryLimits::maxFileSize()});
}

std::set<std::string> DBKeeper::hashSetOfLocalAllHistory(bool favourite) {
    std::set<std::string> hashes;
    DBObject::inDatabase([&](Database& db) {
        ResultSet rows = db.executeQuery("select file_hash from History where category = ? group by file_hash;",
                                         {history_rows::categoryOf(favourite)});
        while (rows.next()) {
            if (auto hash = rows.stringForColumn(0)) hashes.insert(std::move(*hash));
        }
    });
    return hashes;
}

}  // namespace tessaly
