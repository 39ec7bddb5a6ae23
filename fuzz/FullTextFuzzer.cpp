// The full-text extension through real FTS5 statements: documents go into the clip database's
// `search` table (its triggers feed `search_fts`), a typed query goes through simple_query, and
// the result functions run over every match.
#include "fts/Extension.h"
#include "fuzz/FuzzInput.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

using tessaly::fuzz::broken;
using tessaly::fuzz::FuzzInput;

// The search tables without their update trigger, since the statements here only insert and
// delete. With external content, FTS5 has to be given the old values to remove a row's entries,
// which is why the delete trigger passes them.
constexpr const char* kSchema =
    "CREATE TABLE search (id INTEGER PRIMARY KEY, hash TEXT NOT NULL UNIQUE, txt TEXT);"
    "CREATE VIRTUAL TABLE search_fts USING fts5(hash, txt, content='search', content_rowid='id', tokenize='simple');"
    "CREATE TRIGGER search_insert AFTER INSERT ON search BEGIN "
    "INSERT INTO search_fts (rowid, hash, txt) VALUES (new.id, new.hash, new.txt); END;"
    "CREATE TRIGGER search_del AFTER DELETE ON search BEGIN "
    "INSERT INTO search_fts (search_fts, rowid, hash, txt) VALUES ('delete', old.id, old.hash, old.txt); END;";

// Each marker is a single byte, which lets checkHighlight compare character by character. Both
// bytes are separators to the tokenizer.
constexpr const char* kOpen = "\x01";
constexpr const char* kClose = "\x02";

// Owns one prepared statement. The scopes around its uses matter: sqlite3_close refuses to close a
// connection that still has unfinalized statements.
struct Statement {
    // A failed prepare leaves handle null, which sqlite3_finalize accepts.
    Statement(sqlite3* db, const std::string& sql) { rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &handle, nullptr); }
    ~Statement() { sqlite3_finalize(handle); }
    sqlite3_stmt* handle = nullptr;
    int rc = SQLITE_OK;
};

std::string columnText(sqlite3_stmt* statement, int column) {
    // The text is fetched before its byte count, because fetching may convert the value and change
    // its length. NULL becomes an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

void checkIntegrity(sqlite3* db, const char* when) {
    char* error = nullptr;
    // FTS5 treats a value written to the column named after the table as a command; this one makes
    // the statement fail if the index is inconsistent.
    if (sqlite3_exec(db, "INSERT INTO search_fts (search_fts) VALUES ('integrity-check')", nullptr, nullptr, &error) !=
        SQLITE_OK) {
        broken(when, error ? error : "");
    }
}

// simple_highlight: the text with whole open/close markers put in, in pairs.
void checkHighlight(const std::string& text, const std::string& highlighted) {
    // Removes the markers while tracking whether one is open, then compares the rest with the
    // source. For "abc" with "ab" marked, the bytes are 01 a b 02 c, and stripped ends as "abc".
    std::string stripped;
    bool open = false;
    for (const char c : highlighted) {
        if (c == kOpen[0]) {
            if (open) broken("simple_highlight opens twice", highlighted);
            open = true;
        } else if (c == kClose[0]) {
            if (!open) broken("simple_highlight closes what it did not open", highlighted);
            open = false;
        } else {
            stripped += c;
        }
    }
    if (open) broken("simple_highlight leaves a marker open", highlighted);
    if (stripped != text) broken("simple_highlight changes the text", highlighted);
}

// simple_highlight_pos: "start,end;" ranges, each non-empty, each after the one before.
void checkPositions(const std::string& positions) {
    // Below any position, so that the first range may start at 0.
    long previousEnd = -1;
    std::size_t at = 0;
    while (at < positions.size()) {
        const std::size_t comma = positions.find(',', at);
        const std::size_t semicolon = positions.find(';', at);
        // broken does not return, so the parsing below runs only with both delimiters found in
        // order.
        if (comma == std::string::npos || semicolon == std::string::npos || comma > semicolon) {
            broken("simple_highlight_pos is not a list of ranges", positions);
        }
        const long start = std::stol(positions.substr(at, comma - at));
        const long end = std::stol(positions.substr(comma + 1, semicolon - comma - 1));
        // "0,2;5,6;" passes, and "0,2;1,3;" fails because 1 lies before the previous end 2. A
        // range starting exactly at the previous end is accepted.
        if (start >= end || start < previousEnd) broken("simple_highlight_pos ranges do not increase", positions);
        previousEnd = end;
        at = semicolon + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tessaly::fts::registerAutoExtension();  // every connection opened from now on has the extension
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    FuzzInput input(data, size);
    // Input layout: one byte whose low bit switches pinyin, four bytes for the snippet's token
    // count, then NUL-separated strings, the query first and up to four documents after it.
    const int pinyin = input.take<std::uint8_t>() & 1;
    const auto tokens = input.take<std::int32_t>();
    const std::string query = input.takeString();
    std::vector<std::string> documents;
    while (!input.empty() && documents.size() < 4) documents.push_back(input.takeString());

    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) broken("schema", sqlite3_errmsg(db));

    for (std::size_t i = 0; i < documents.size(); ++i) {
        Statement insert(db, "INSERT INTO search (hash, txt) VALUES (?, ?)");
        // Distinct hashes keep the inserts clear of the UNIQUE constraint, even when two documents
        // are equal.
        const std::string hash = "h" + std::to_string(i);
        sqlite3_bind_text(insert.handle, 1, hash.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.handle, 2, documents[i].data(), static_cast<int>(documents[i].size()),
                          SQLITE_TRANSIENT);
        sqlite3_step(insert.handle);
    }
    checkIntegrity(db, "integrity-check after the inserts");

    std::string expression;
    {
        Statement make(db, "SELECT simple_query(?, ?)");
        sqlite3_bind_text(make.handle, 1, query.data(), static_cast<int>(query.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(make.handle, 2, pinyin);
        if (sqlite3_step(make.handle) == SQLITE_ROW) expression = columnText(make.handle, 0);
    }
    // An empty expression, as from a query of blanks only, has nothing to search for.
    if (!expression.empty()) {
        // Column 1 is txt, as hash is column 0. The snippet is computed for each row although its
        // text is not examined, and its token count may be zero or negative.
        Statement search(db, std::string("SELECT txt, simple_highlight(search_fts, 1, '") + kOpen + "', '" + kClose +
                                 "'), simple_highlight_pos(search_fts, 1), simple_snippet(search_fts, 1, '" + kOpen +
                                 "', '" + kClose + "', '...', " + std::to_string(tokens) +
                                 ") FROM search_fts WHERE search_fts MATCH ?");
        if (search.rc != SQLITE_OK) broken("the search does not prepare", sqlite3_errmsg(db));
        sqlite3_bind_text(search.handle, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(search.handle)) == SQLITE_ROW) {
            const std::string text = columnText(search.handle, 0);
            // A document that contains a marker byte itself would make the stripped text
            // ambiguous, so its highlight is not compared.
            if (text.find_first_of(std::string(kOpen) + kClose) == std::string::npos) {
                checkHighlight(text, columnText(search.handle, 1));
            }
            checkPositions(columnText(search.handle, 2));
        }
        // The expression is a bound value, so FTS5 parses it during the first step; a syntax error
        // shows up here and not when the statement is prepared.
        if (rc != SQLITE_DONE) {
            broken("simple_query made an expression FTS5 refuses", expression + " / " + sqlite3_errmsg(db));
        }
    }

    // Ids count from 1 in insertion order, so of four stored documents the first and third go and
    // the others stay, leaving a partly emptied index to check.
    sqlite3_exec(db, "DELETE FROM search WHERE id % 2 = 1", nullptr, nullptr, nullptr);
    checkIntegrity(db, "integrity-check after the trigger deletes");
    sqlite3_close(db);
    return 0;
}
