#pragma once

// The clip database's full-text tables: `search` holds each clip's text, `search_fts` indexes it
// with the tokenizer "simple" (external content), and triggers keep the two in step. The demo,
// the tests and the benchmarks build the same pair.
namespace tessaly::fts::testing {

inline constexpr const char* kSearchTables[] = {
    "CREATE TABLE IF NOT EXISTS search ( id INTEGER PRIMARY KEY, hash TEXT NOT NULL UNIQUE, txt TEXT );",
    "CREATE VIRTUAL TABLE IF NOT EXISTS search_fts USING fts5( hash, txt, content='search', "
    "content_rowid='id', tokenize = 'simple' )",
    "CREATE TRIGGER IF NOT EXISTS search_insert AFTER INSERT ON search BEGIN INSERT INTO search_fts (rowid, "
    "hash, txt) VALUES (new.id, new.hash, new.txt); END;",
    "CREATE TRIGGER IF NOT EXISTS search_del AFTER DELETE ON search BEGIN INSERT INTO search_fts (search_fts, "
    "rowid, hash, txt) VALUES ('delete', old.id, old.hash, old.txt); END;",
    "CREATE TRIGGER IF NOT EXISTS search_update AFTER UPDATE ON search BEGIN INSERT INTO search_fts "
    "(search_fts, rowid, hash, txt) VALUES ('delete', old.id, old.hash, old.txt); INSERT INTO search_fts "
    "(rowid, hash, txt) VALUES (new.id, new.hash, new.txt); END;",
};

}  // namespace tessaly::fts::testing
