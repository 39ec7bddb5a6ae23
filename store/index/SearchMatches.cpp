#include "store/index/SearchMatches.h"

#include "fts/SimpleTokenizer.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <tuple>

namespace tessaly {
namespace {

// The same answers as statements: the match is left unranked (no rank is computed that the order
// by timestamp would discard) and rows are reached from it by rowid. Without the flag,
// min(rowid) picks the row of a clip held in both categories that a grouped statement over
// idx_file_hash takes (the first in rowid order); the bare columns come from that row.
constexpr const char* kAllMatches =
    "select min(h.rowid), h.timeStamp, s.hash from search_fts f join search s on s.id = f.rowid "
    "join history h on h.file_hash = s.hash where f.txt match ? and h.local_file_ok = 1 "
    "group by s.id order by 2 desc, 3;";
// A clip has at most one favourite row.
constexpr const char* kFavouriteMatches =
    "select h.rowid, h.timeStamp, s.hash from search_fts f join search s on s.id = f.rowid "
    "join history h on h.file_hash = s.hash where f.txt match ? and h.category = 'favourite' and "
    "h.local_file_ok = 1 order by 2 desc, 3;";

// Fewer matches than this are cheaper to reach by statement than by reading the table of clips.
constexpr std::size_t kFewMatches = 2000;

constexpr const char* kMatchedIds = "select rowid from search_fts where txt match ?;";
// Values of another type than text never equal a text in SQL: they are left out on both sides.
constexpr const char* kIndexedHashes = "select hash, id from search where typeof(hash) = 'text';";
constexpr const char* kLocalRows =
    "select file_hash, rowid, timeStamp, category = 'favourite', typeof(timeStamp) in ('integer', 'real') from "
    "history where local_file_ok = 1 and typeof(file_hash) = 'text';";

bool ranToTheEnd(const ResultSet& rows, Database& db) { return rows.isValid() && db.lastErrorCode() == SQLITE_DONE; }

}  // namespace

std::string SearchMatches::expressionFor(std::string_view typed) {
    // simple_query reads its argument as a C string: it ends at the first NUL.
    const std::string_view text = typed.substr(0, typed.find('\0'));
    return simple_tokenizer::SimpleTokenizer::tokenize_query(text.data(), static_cast<int>(text.size()), 1);
}

SearchMatches::Version SearchMatches::versionOf(Database& db) {
    return Version{db.handle(), sqlite3_total_changes64(db.handle()),
                   db.intForQuery("pragma data_version;").value_or(-1),
                   db.intForQuery("pragma schema_version;").value_or(-1)};
}

const std::vector<std::int64_t>& SearchMatches::rows(Database& db, const std::string& expression, bool favourite) {
    const Version version = versionOf(db);
    if (answered_ && version == answerVersion_ && expression == expression_ && favourite == favourite_) return rows_;
    answered_ = false;
    rows_.clear();
    std::vector<std::int64_t> ids;
    if (!matchedIds(db, expression, ids)) return rows_;
    bool found = false;
    if (!clipsLoaded_ || !(version == clipsVersion_)) {
        // Reading the table of clips pays off over the keys of a query typed, not for the one
        // search that follows a change (the panel reloading after a copy) when it finds few.
        const bool firstSinceChange = !(changeSeen_ && version == changeVersion_);
        changeSeen_ = true;
        changeVersion_ = version;
        if (firstSinceChange && ids.size() < kFewMatches) {
            found = answerFromStatement(db, expression, favourite);
            return finish(found, version, expression, favourite);
        }
        clipsLoaded_ = loadClips(db);
        clipsVersion_ = version;
    }
    found =
        clipsLoaded_ && clipsUsable_ ? answerFromClips(ids, favourite) : answerFromStatement(db, expression, favourite);
    return finish(found, version, expression, favourite);
}

const std::vector<std::int64_t>& SearchMatches::finish(bool found, const Version& version,
                                                       const std::string& expression, bool favourite) {
    if (!found) {
        rows_.clear();
        return rows_;
    }
    answered_ = true;
    answerVersion_ = version;
    expression_ = expression;
    favourite_ = favourite;
    return rows_;
}

bool SearchMatches::matchedIds(Database& db, const std::string& expression, std::vector<std::int64_t>& ids) {
    ResultSet found = db.executeQuery(kMatchedIds, {expression});
    while (found.next()) ids.push_back(found.int64ForColumn(0));
    return ranToTheEnd(found, db);
}

bool SearchMatches::loadClips(Database& db) {
    clips_.clear();
    hashes_.clear();
    clipsUsable_ = true;
    // Two scans joined here by hash: reading both tables in order is far cheaper than a lookup
    // in the index of hashes for every History row.
    struct Indexed {
        std::string hash;
        std::int64_t searchId;
    };
    std::vector<Indexed> indexed;
    ResultSet texts = db.executeQuery(kIndexedHashes);
    while (texts.next()) indexed.push_back({texts.stringForColumn(0).value_or(""), texts.int64ForColumn(1)});
    if (!ranToTheEnd(texts, db)) return false;

    struct Row {
        std::string hash;
        std::int64_t rowid;
        double time;
        bool favourite;
    };
    std::vector<Row> rows;
    ResultSet history = db.executeQuery(kLocalRows);
    while (history.next()) {
        rows.push_back({history.stringForColumn(0).value_or(""), history.int64ForColumn(1), history.doubleForColumn(2),
                        history.int64ForColumn(3) != 0});
        if (history.int64ForColumn(4) == 0) clipsUsable_ = false;
    }
    if (!ranToTheEnd(history, db)) return false;

    std::sort(indexed.begin(), indexed.end(), [](const Indexed& a, const Indexed& b) { return a.hash < b.hash; });
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return std::tie(a.hash, a.rowid) < std::tie(b.hash, b.rowid); });
    auto text = indexed.begin();
    for (auto row = rows.begin(); row != rows.end();) {
        while (text != indexed.end() && text->hash < row->hash) ++text;
        const auto end = std::find_if(row, rows.end(), [&](const Row& r) { return r.hash != row->hash; });
        if (text != indexed.end() && text->hash == row->hash) {
            if (hashes_.size() + row->hash.size() > std::numeric_limits<std::uint32_t>::max()) return false;
            Clip clip;
            clip.searchId = text->searchId;
            clip.hashAt = static_cast<std::uint32_t>(hashes_.size());
            clip.hashSize = static_cast<std::uint32_t>(row->hash.size());
            hashes_ += row->hash;
            for (auto r = row; r != end; ++r) {
                if (!clip.hasAny) {  // the smallest rowid comes first
                    clip.hasAny = true;
                    clip.anyRow = r->rowid;
                    clip.anyTime = r->time;
                }
                if (r->favourite) {
                    clip.hasFavourite = true;
                    clip.favouriteRow = r->rowid;
                    clip.favouriteTime = r->time;
                }
            }
            clips_.push_back(clip);
        }
        row = end;
    }
    std::sort(clips_.begin(), clips_.end(), [](const Clip& a, const Clip& b) { return a.searchId < b.searchId; });
    clips_.shrink_to_fit();
    hashes_.shrink_to_fit();
    return true;
}

bool SearchMatches::answerFromClips(const std::vector<std::int64_t>& ids, bool favourite) {
    struct Match {
        double time;
        std::string_view hash;
        std::int64_t row;
    };
    std::vector<Match> matches;
    for (const std::int64_t id : ids) {
        const auto clip = std::lower_bound(clips_.begin(), clips_.end(), id,
                                           [](const Clip& c, std::int64_t value) { return c.searchId < value; });
        if (clip == clips_.end() || clip->searchId != id) continue;
        if (favourite ? !clip->hasFavourite : !clip->hasAny) continue;
        matches.push_back({favourite ? clip->favouriteTime : clip->anyTime, hashOf(*clip),
                           favourite ? clip->favouriteRow : clip->anyRow});
    }
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        if (a.time != b.time) return a.time > b.time;
        return a.hash < b.hash;
    });
    rows_.reserve(matches.size());
    for (const Match& match : matches) rows_.push_back(match.row);
    return true;
}

bool SearchMatches::answerFromStatement(Database& db, const std::string& expression, bool favourite) {
    ResultSet found = db.executeQuery(favourite ? kFavouriteMatches : kAllMatches, {expression});
    while (found.next()) rows_.push_back(found.int64ForColumn(0));
    return ranToTheEnd(found, db);
}

}  // namespace tessaly
