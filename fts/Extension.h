#pragma once

#include <sqlite3.h>

// Entry point of the full-text extension: registers the tokenizer "simple", simple_query and the
// result functions simple_highlight, simple_highlight_pos and simple_snippet on one connection.
// Also the entry point of the loadable module libsimple.so.
extern "C" int sqlite3_simple_init(sqlite3* db, char** errorMessage, const sqlite3_api_routines* api);

namespace tessaly::fts {

// Makes every connection opened afterwards in this process carry the extension. Returns the
// SQLite result code of the registration.
//
// An existing encrypted database cannot run a statement before its key is set, and the entry
// point needs one to reach FTS5; on such a connection the automatic run registers simple_query
// only and lets the open succeed. Call registerWithConnection once the connection is keyed.
int registerAutoExtension();

// Runs the entry point on an open (and keyed) connection. Needs registerAutoExtension to have
// run before the connection was opened; SQLITE_MISUSE otherwise.
int registerWithConnection(sqlite3* db);

}  // namespace tessaly::fts
