#include "store/history/DBKeeper.h"

#include "store/history/DBKeeperRows.h"
#include "store/history/HistoryLimits.h"

#include <spdlog/spdlog.h>

namespace tessaly {
namespace {

// The selection first, then the deletion, in one block: nothing can fall between them.
std::vector<HistoryModel> selectThenDelete(std::string_view select, std::string_view remove,
                                           SqlArguments arguments = {}) {
    // Both statements receive the same arguments, so their conditions must agree placeholder for
    // placeholder; otherwise the returned records would not be the rows deleted.
    std::vector<HistoryModel> deleted;
    DBObject::inDatabase([&](Database& db) {
        deleted = history_rows::all(db, select, arguments);
        db.executeUpdate(remove, arguments);
    });
    return deleted;
}

}  // namespace

// Takes the hash's rows in every category; the overload below spares the other categories.
bool DBKeeper::deleteClipItem(const std::string& hash) {
    return history_rows::runUpdate("delete from History where file_hash is ?;", {hash});
}

bool DBKeeper::deleteClipItem(const std::string& hash, const std::string& category) {
    return history_rows::runUpdate("delete from History where file_hash is ? and category is ?;", {hash, category});
}

std::vector<HistoryModel> DBKeeper::deleteHistoryWithId(const std::string& historyId) {
    return selectThenDelete("select * from history where history_id = ?", "delete from history where history_id = ?",
                            {historyId});
}

std::vector<HistoryModel> DBKeeper::cleanupDatabase(const std::string& category) {
    const std::optional<std::int32_t> known = HistoryLimits::knownMaxHistoryCount();
    if (!known) {
        spdlog::warn("the history limit cannot be read now: the history is not trimmed");
        return {};
    }
    const std::int32_t limit = *known;
    std::vector<HistoryModel> deleted;
    DBObject::inDatabase([&](Database& db) {
        const auto count = db.intForQuery("select count(*) from history where category is ?", {category});
        if (count.value_or(0) <= limit) return;
        constexpr std::string_view kOlderThanLimit =
            " from history where timestamp < (select min(timestamp) from (select timestamp from history where "
            "category is ? order by timestamp desc limit ?)) and category is ?";
        deleted = history_rows::all(db, "select *" + std::string(kOlderThanLimit), {category, limit, category});
        db.executeUpdate("delete" + std::string(kOlderThanLimit), {category, limit, category});
    });
    return deleted;
}

std::vector<HistoryModel> DBKeeper::clearAllHistory() {
    return selectThenDelete("select * from history where favourite <= 0", "delete from history where favourite <= 0");
}

// The bound is exclusive: for time 1000 a row at 999 goes and one at 1000 stays, as does an older
// row with a positive favourite value.
std::vector<HistoryModel> DBKeeper::clearHistoryLessThan(std::int64_t time) {
    return selectThenDelete("select * from history where favourite <= 0 and timestamp < ?",
                            "delete from history where favourite <= 0 and timestamp < ?", {time});
}

std::vector<HistoryModel> DBKeeper::removeAllData() {
    return selectThenDelete("select * from history", "delete from history");
}

void DBKeeper::removeInvalidDatas() {
    history_rows::runUpdate("delete from history where file_ready = 0 and local_file_ok = 0;", {});
}

bool DBKeeper::historyExist(const std::string& hash) {
    bool exists = false;
    DBObject::inDatabase([&](Database& db) {
        exists = db.intForQuery("select count(*) from History where file_hash = ?", {hash}).value_or(0) > 0;
    });
    return exists;
}

// One matching row is enough. The pattern tests just the start of type, so whatever follows
// "image" makes no difference.
bool DBKeeper::isImageClip(const std::string& hash) {
    bool image = false;
    DBObject::inDatabase([&](Database& db) {
        image = db.intForQuery("select count(*) from History where file_hash = ? and type like 'image%'", {hash})
                    .value_or(0) > 0;
    });
    return image;
}

}  // namespace tessaly
