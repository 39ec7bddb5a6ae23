#pragma once

#include <sqlite3.h>

// Entry point of the full-text extension: registers the tokenizer "simple", simple_query and the
// result functions simple_highlight, simple_highlight_pos and simple_snippet on one connection.
// Also the entry point of the loadable module libsimple.so.
extern "C" int sqlite3_simple_init(sqlite3* db, char** errorMessage, const sqlite3_api_routines* api);

namespace tessaly::fts {

// Makes every connection opened afterwards in this process carry the extension. Returns the
// SQLite result code of the registration.
int registerAutoExtension();

}  // namespace tessaly::fts
