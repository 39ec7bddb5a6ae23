#include "store/index/SearchMatches.h"

#include "fts/SimpleTokenizer.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <optional>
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

// What the triggers note: the hash of every History row written (id 0, from 0), and the hash and
// id of every search row written (from 1). Temporary: they see this connection's writes only.
constexpr const char* kTrackChanges[] = {
    "CREATE TEMP TABLE IF NOT EXISTS search_clip_changes (hash, id INTEGER NOT NULL, from_search INTEGER NOT NULL, "
    "UNIQUE (hash, id, from_search));",
    "CREATE TEMP TRIGGER IF NOT EXISTS search_clips_history_insert AFTER INSERT ON History BEGIN INSERT OR IGNORE "
    "INTO search_clip_changes VALUES (new.file_hash, 0, 0); END;",
    "CREATE TEMP TRIGGER IF NOT EXISTS search_clips_history_delete AFTER DELETE ON History BEGIN INSERT OR IGNORE "
    "INTO search_clip_changes VALUES (old.file_hash, 0, 0); END;",
    "CREATE TEMP TRIGGER IF NOT EXISTS search_clips_history_update AFTER UPDATE OF file_hash, timeStamp, category, "
    "local_file_ok ON History BEGIN INSERT OR IGNORE INTO search_clip_changes VALUES (old.file_hash, 0, 0); INSERT OR "
    "IGNORE INTO search_clip_changes VALUES (new.file_hash, 0, 0); END;",
    "CREATE TEMP TRIGGER IF NOT EXISTS search_clips_search_insert AFTER INSERT ON search BEGIN INSERT OR IGNORE INTO "
    "search_clip_changes VALUES (new.hash, new.id, 1); END;",
    "CREATE TEMP TRIGGER IF NOT EXISTS search_clips_search_delete AFTER DELETE ON search BEGIN INSERT OR IGNORE INTO "
    "search_clip_changes VALUES (old.hash, old.id, 1); END;",
    "CREATE TEMP TRIGGER IF NOT EXISTS search_clips_search_update AFTER UPDATE OF hash, id ON search BEGIN INSERT OR "
    "IGNORE INTO search_clip_changes VALUES (old.hash, old.id, 1); INSERT OR IGNORE INTO search_clip_changes VALUES "
    "(new.hash, new.id, 1); END;",
};
constexpr const char* kForgetChanges = "DELETE FROM temp.search_clip_changes;";
constexpr const char* kChanges =
    "SELECT hash, id, from_search FROM temp.search_clip_changes WHERE typeof(hash) = 'text';";
constexpr const char* kChangeCount = "SELECT count(*) FROM temp.search_clip_changes;";
constexpr const char* kIndexedId = "select id from search where hash = ?;";
constexpr const char* kLocalRowsOf =
    "select rowid, timeStamp, category = 'favourite', typeof(timeStamp) in ('integer', 'real') from history where "
    "file_hash = ? and local_file_ok = 1 order by rowid;";
// More changed clips than this (a bulk import or deletion) are cheaper to take by reading the whole table.
constexpr std::int64_t kMostChangesFollowed = 2000;
constexpr std::size_t kSlackHashBytes = 1 << 20;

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

bool SearchMatches::canFollow(const Version& version) const {
    return clipsLoaded_ && version.connection == clipsVersion_.connection &&
           version.dataVersion == clipsVersion_.dataVersion && version.schemaVersion == clipsVersion_.schemaVersion;
}

bool SearchMatches::bringClipsUpToDate(Database& db, Version& version) {
    if (clipsLoaded_ && version == clipsVersion_) return true;
    if (!canFollow(version) || !followChanges(db)) return false;
    version = versionOf(db);  // forgetting the noted changes was a write of its own
    clipsVersion_ = version;
    return true;
}

void SearchMatches::prepare(Database& db) {
    Version version = versionOf(db);
    if (bringClipsUpToDate(db, version)) return;
    clipsLoaded_ = loadClips(db);
    clipsVersion_ = versionOf(db);
    changeSeen_ = false;
}

const std::vector<std::int64_t>& SearchMatches::rows(Database& db, const std::string& expression, bool favourite) {
    Version version = versionOf(db);
    if (answered_ && version == answerVersion_ && expression == expression_ && favourite == favourite_) return rows_;
    answered_ = false;
    rows_.clear();
    std::vector<std::int64_t> ids;
    if (!matchedIds(db, expression, ids)) return rows_;
    bool found = false;
    if (!bringClipsUpToDate(db, version)) {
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
        version = versionOf(db);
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
    // Noting starts before the read, in the same block: no write comes between.
    for (const char* statement : kTrackChanges) {
        if (!db.executeUpdate(statement)) return false;
    }
    if (!db.executeUpdate(kForgetChanges)) return false;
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

bool SearchMatches::clipOf(Database& db, const std::string& hash, std::int64_t searchId, Clip& clip) {
    clip = Clip{};
    clip.searchId = searchId;
    ResultSet rows = db.executeQuery(kLocalRowsOf, {hash});
    while (rows.next()) {
        if (rows.int64ForColumn(3) == 0) clipsUsable_ = false;
        const std::int64_t rowid = rows.int64ForColumn(0);
        const double time = rows.doubleForColumn(1);
        if (!clip.hasAny) {  // the smallest rowid comes first
            clip.hasAny = true;
            clip.anyRow = rowid;
            clip.anyTime = time;
        }
        if (rows.int64ForColumn(2) != 0) {
            clip.hasFavourite = true;
            clip.favouriteRow = rowid;
            clip.favouriteTime = time;
        }
    }
    return ranToTheEnd(rows, db);
}

bool SearchMatches::followChanges(Database& db) {
    if (!clipsUsable_) return false;  // a read of the whole table finds out whether it is again
    // Hashes of clips read again are appended; a whole read makes the store compact again.
    if (hashes_.size() > 2 * 32 * clips_.size() + kSlackHashBytes) return false;
    if (db.intForQuery(kChangeCount).value_or(kMostChangesFollowed + 1) > kMostChangesFollowed) return false;
    std::vector<std::string> hashes;
    std::vector<std::int64_t> staleIds;  // search rows written: whatever clip had the id goes
    {
        ResultSet changes = db.executeQuery(kChanges);
        while (changes.next()) {
            hashes.push_back(changes.stringForColumn(0).value_or(""));
            if (changes.int64ForColumn(2) != 0) staleIds.push_back(changes.int64ForColumn(1));
        }
        if (!ranToTheEnd(changes, db)) return false;
    }
    if (!db.executeUpdate(kForgetChanges)) return false;
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());

    std::vector<Clip> fresh;
    std::vector<std::string> freshHashes;
    for (const std::string& hash : hashes) {
        std::optional<std::int64_t> id;
        {
            ResultSet indexed = db.executeQuery(kIndexedId, {hash});
            if (indexed.next()) {
                id = indexed.int64ForColumn(0);
            } else if (!ranToTheEnd(indexed, db)) {
                return false;
            }
        }
        if (!id) continue;  // not indexed: in no answer
        staleIds.push_back(*id);
        Clip clip;
        if (!clipOf(db, hash, *id, clip)) return false;
        if (!clip.hasAny) continue;
        fresh.push_back(clip);
        freshHashes.push_back(hash);
    }
    std::sort(staleIds.begin(), staleIds.end());
    clips_.erase(
        std::remove_if(clips_.begin(), clips_.end(),
                       [&](const Clip& c) { return std::binary_search(staleIds.begin(), staleIds.end(), c.searchId); }),
        clips_.end());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        Clip& clip = fresh[i];
        if (hashes_.size() + freshHashes[i].size() > std::numeric_limits<std::uint32_t>::max()) return false;
        clip.hashAt = static_cast<std::uint32_t>(hashes_.size());
        clip.hashSize = static_cast<std::uint32_t>(freshHashes[i].size());
        hashes_ += freshHashes[i];
        const auto at = std::lower_bound(clips_.begin(), clips_.end(), clip.searchId,
                                         [](const Clip& c, std::int64_t value) { return c.searchId < value; });
        clips_.insert(at, clip);
    }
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
