#pragma once

#include <string>
#include <string_view>

// The statements that make and mend the clip database's schema.
namespace tessaly::clip_schema {

// The 16-column History layout, with the table name put in.
std::string createHistoryTable(std::string_view table);
// The 13-column layout of earlier releases (no category, favourite, key_hash; integer history_id).
std::string createLegacyHistoryTable(std::string_view table);

inline constexpr std::string_view kCreateUniqueIndex =
    "CREATE UNIQUE INDEX History_file_hash_category ON History(file_hash, category);";
inline constexpr std::string_view kCreateTimestampIndex =
    "CREATE INDEX IF NOT EXISTS idx_timestamp_desc ON history(timestamp DESC);";
inline constexpr std::string_view kCreateHashIndex = "CREATE INDEX IF NOT EXISTS idx_file_hash ON history(file_hash);";

// Indexes for the questions asked after every capture: the menus' lists and the search panel's
// rows (newest of a category), and the upload loop's selections (rows marked for push; rows whose
// file is on one side only). The partial ones hold only the few rows their selection looks for.
// Each full index costs the integrity check at open its share: the panel's counts are kept by
// triggers instead. Added to older files at open.
inline constexpr std::string_view kQueryIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_category_timestamp ON History(category, timeStamp);",
    "CREATE INDEX IF NOT EXISTS idx_push_marked ON History(category, timeStamp) WHERE change_timestamp > 0;",
    "CREATE INDEX IF NOT EXISTS idx_file_transfer ON History(timeStamp) WHERE (file_ready + local_file_ok = 1) AND "
    "file_id > 0 AND (ifnull(key_hash, '') != '' OR ('+' || type || '+') NOT LIKE '%+enc+%');",
};

// The panel's counts (rows of a category whose file is here), kept in step with every write of
// this connection by temporary triggers, so that a count never scans History again. Filled at
// open; lives as long as the connection.
inline constexpr std::string_view kHistoryCounts[] = {
    "CREATE TEMP TABLE IF NOT EXISTS history_counts (category TEXT PRIMARY KEY, local INTEGER NOT NULL);",
    "DELETE FROM temp.history_counts;",
    "INSERT INTO temp.history_counts (category, local) SELECT 'history', count(*) FROM History WHERE category = "
    "'history' AND local_file_ok = 1;",
    "INSERT INTO temp.history_counts (category, local) SELECT 'favourite', count(*) FROM History WHERE category = "
    "'favourite' AND local_file_ok = 1;",
    // A REPLACE that takes the place of a row of the same key deletes it without delete triggers.
    "CREATE TEMP TRIGGER IF NOT EXISTS history_counts_replace BEFORE INSERT ON History BEGIN UPDATE "
    "history_counts SET local = local - (SELECT count(*) FROM History WHERE file_hash = new.file_hash AND "
    "category = ifnull(new.category, 'history') AND local_file_ok = 1) WHERE category = ifnull(new.category, "
    "'history'); END;",
    "CREATE TEMP TRIGGER IF NOT EXISTS history_counts_insert AFTER INSERT ON History WHEN new.local_file_ok = 1 AND "
    "new.category IN ('history', 'favourite') BEGIN UPDATE history_counts SET local = local + 1 WHERE category "
    "= new.category; END;",
    "CREATE TEMP TRIGGER IF NOT EXISTS history_counts_delete AFTER DELETE ON History WHEN old.local_file_ok = 1 AND "
    "old.category IN ('history', 'favourite') BEGIN UPDATE history_counts SET local = local - 1 WHERE category "
    "= old.category; END;",
    "CREATE TEMP TRIGGER IF NOT EXISTS history_counts_update AFTER UPDATE OF category, local_file_ok ON History WHEN "
    "(old.local_file_ok = 1) != (new.local_file_ok = 1) OR old.category IS NOT new.category BEGIN UPDATE "
    "history_counts SET local = local - 1 WHERE old.local_file_ok = 1 AND category = old.category; UPDATE "
    "history_counts SET local = local + 1 WHERE new.local_file_ok = 1 AND category = new.category; END;",
};
inline constexpr std::string_view kCountOfLocalRows = "SELECT local FROM temp.history_counts WHERE category = ?;";

inline constexpr std::string_view kDeleteRowsWithoutContent = "delete FROM History where content is null;";
// d41d8cd98f00b204e9800998ecf8427e is the MD5 of empty input.
inline constexpr std::string_view kDeleteEmptyInputRows =
    "delete FROM History where file_hash is 'd41d8cd98f00b204e9800998ecf8427e';";
inline constexpr std::string_view kDeleteUnknownCategories =
    "delete from history where category is not 'history' and category is not 'favourite';";

inline constexpr std::string_view kCreateSearch =
    "CREATE TABLE IF NOT EXISTS search ( id INTEGER PRIMARY KEY, hash TEXT NOT NULL UNIQUE, txt TEXT );";
inline constexpr std::string_view kCreateSearchFts =
    "CREATE VIRTUAL TABLE IF NOT EXISTS search_fts USING fts5( hash, txt, content='search', content_rowid='id', "
    "tokenize = 'simple' )";
inline constexpr std::string_view kCreateSearchInsertTrigger =
    "CREATE TRIGGER IF NOT EXISTS search_insert AFTER INSERT ON search BEGIN INSERT INTO search_fts (rowid, hash, "
    "txt) VALUES (new.id, new.hash, new.txt); END;";
inline constexpr std::string_view kCreateSearchDeleteTrigger =
    "CREATE TRIGGER IF NOT EXISTS search_del AFTER DELETE ON search BEGIN INSERT INTO search_fts (search_fts, rowid, "
    "hash, txt) VALUES ('delete', old.id, old.hash, old.txt); END;";
inline constexpr std::string_view kCreateSearchUpdateTrigger =
    "CREATE TRIGGER IF NOT EXISTS search_update AFTER UPDATE ON search BEGIN INSERT INTO search_fts (search_fts, "
    "rowid, hash, txt) VALUES ('delete', old.id, old.hash, old.txt); INSERT INTO search_fts (rowid, hash, txt) VALUES "
    "(new.id, new.hash, new.txt); END;";
// The full-text pair, in the order it is made: `search` holds each clip's text, `search_fts`
// indexes it with the tokenizer "simple" (external content), and triggers keep the two in step.
inline constexpr std::string_view kSearchTables[] = {
    kCreateSearch, kCreateSearchFts, kCreateSearchInsertTrigger, kCreateSearchDeleteTrigger, kCreateSearchUpdateTrigger,
};

// Lives as long as the connection: the text of a clip leaves the index with its last row.
inline constexpr std::string_view kCreateHistoryDeleteTrigger =
    "create temporary trigger history_delete after delete on history WHEN ((select count() from history where "
    "file_hash = OLD.file_hash) = 0) begin delete from search where hash = OLD.file_hash; end;";

}  // namespace tessaly::clip_schema
