#include "store/index/SearchMatches.h"

#include "fts/SimpleTokenizer.h"

#include <sqlite3.h>


namespace tessaly {
namespace {

// The rows are reached from the match by rowid (search_fts → search → History by hash) and the
// match itself is left unranked: no rank is computed that the order by timestamp would discard.
// Without the flag, min(rowid) picks the row of a clip held in both categories that a grouped
// statement over idx_file_hash takes (the first in rowid order); the bare columns come from it.
constexpr const char* kAllMatches =
    "select min(h.rowid), h.timeStamp, s.hash from search_fts f join search s on s.id = f.rowid "
    "join history h on h.file_hash = s.hash where f.txt match ? and h.local_file_ok = 1 "
    "group by s.id order by 2 desc, 3;";
// A clip has at most one favourite row.
constexpr const char* kFavouriteMatches =
    "select h.rowid, h.timeStamp, s.hash from search_fts f join search s on s.id = f.rowid "
    "join history h on h.file_hash = s.hash where f.txt match ? and h.category = 'favourite' and "
    "h.local_file_ok = 1 order by 2 desc, 3;";

}  // namespace

std::string SearchMatches::expressionFor(std::string_view typed) {
    // simple_query reads its argument as a C string: it ends at the first NUL.
    const std::string_view text = typed.substr(0, typed.find('\0'));
    return simple_tokenizer::SimpleTokenizer::tokenize_query(text.data(), static_cast<int>(text.size()), 1);
}

SearchMatches::Key SearchMatches::keyOf(Database& db, const std::string& expression, bool favourite) {
    // Changes of this connection move total_changes; commits of any other connection to the file
    // move data_version; a schema change moves schema_version.
    return Key{db.handle(), sqlite3_total_changes64(db.handle()), db.intForQuery("pragma data_version;").value_or(-1),
               db.intForQuery("pragma schema_version;").value_or(-1), expression, favourite};
}

const std::vector<std::int64_t>& SearchMatches::rows(Database& db, const std::string& expression, bool favourite) {
    Key key = keyOf(db, expression, favourite);
    if (valid_ && key == key_) return rows_;
    valid_ = false;
    rows_.clear();
    ResultSet found = db.executeQuery(favourite ? kFavouriteMatches : kAllMatches, {expression});
    while (found.next()) rows_.push_back(found.int64ForColumn(0));
    if (!found.isValid() || db.lastErrorCode() != SQLITE_DONE) {
        rows_.clear();
        return rows_;
    }
    key_ = std::move(key);
    valid_ = true;
    return rows_;
}

}  // namespace tessaly
