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
