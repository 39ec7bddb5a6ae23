#include "store/index/searchWrapper.h"

#include "platform/Queues.h"
#include "store/history/DBKeeperRows.h"
#include "store/index/SearchMatches.h"

#include <limits>

namespace tessaly {
namespace {

constexpr std::int64_t kPageSize = 5;

// Every count and page passes through this one queue, in the order they were asked for.
platform::SerialQueue& searchQueue() {
    static platform::SerialQueue queue("search");
    return queue;
}

// Used only inside blocks on the clip database queue, which also keeps its calls apart.
SearchMatches& sharedMatches() {
    static SearchMatches matches;
    return matches;
}

}  // namespace

bool searchWrapper::insert(const std::optional<std::string>& text, const std::string& hash) {
    // A refused duplicate still counts as having reached the database.
    // The text of a big clip is bound where it is, not copied twice more on its way in.
    const SqlValue txt = text ? SqlValue(BorrowedText{*text}) : SqlValue();
    return DBObject::inDatabase([&](Database& db) {
        db.executeUpdateRefusingDuplicates("insert into search(hash, txt) values (?, ?);", {hash, txt});
    });
}

void searchWrapper::cleanup() { history_rows::runUpdate("delete from search;"); }

void searchWrapper::prepareInBackground() {
    searchQueue().async([] { DBObject::inDatabase([](Database& db) { sharedMatches().prepare(db); }); });
}

std::int64_t searchWrapper::searchCount(std::string_view query, bool favourite) {
    if (query.empty()) return 0;
    const std::string expression = SearchMatches::expressionFor(query);
    if (expression.empty()) return 0;  // what FTS5's refusal of the empty expression answered
    std::int64_t count = 0;
    searchQueue().sync([&] {
        DBObject::inDatabase([&](Database& db) {
            count = static_cast<std::int64_t>(sharedMatches().rows(db, expression, favourite).size());
        });
    });
    return count;
}

std::vector<HistoryModel> searchWrapper::searchHistories(std::string_view query, std::int64_t line, bool favourite) {
    if (query.empty()) return {};
    const std::string expression = SearchMatches::expressionFor(query);
    if (expression.empty()) return {};
    // A negative OFFSET reads as none; a line past the last possible offset finds nothing.
    if (line > std::numeric_limits<std::int64_t>::max() / kPageSize) return {};
    const std::int64_t offset = std::max<std::int64_t>(line, 0) * kPageSize;
    std::vector<HistoryModel> records;
    searchQueue().sync([&] {
        DBObject::inDatabase([&](Database& db) {
            const std::vector<std::int64_t>& rows = sharedMatches().rows(db, expression, favourite);
            for (std::int64_t i = offset; i < offset + kPageSize && i < static_cast<std::int64_t>(rows.size()); ++i) {
                auto record = history_rows::first(db, "select * from history where rowid = ?;", {rows[i]});
                if (record) records.push_back(std::move(*record));
            }
        });
    });
    return records;
}

}  // namespace tessaly
