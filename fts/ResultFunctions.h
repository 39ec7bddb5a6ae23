#pragma once

#include "fts/ExtensionApi.h"

namespace tessaly::simple_tokenizer {

// FTS5 auxiliary functions for tables tokenized by "simple". Hits that overlap or touch merge.
// simple_highlight(table, column, open, close)
void simple_highlight(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
                      sqlite3_value** argv);
// simple_highlight_pos(table, column): "first,end;" per hit in token positions (end exclusive)
void simple_highlight_pos(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
                          sqlite3_value** argv);
// simple_snippet(table, column, open, close, ellipsis, tokens)
void simple_snippet(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
                    sqlite3_value** argv);

}  // namespace tessaly::simple_tokenizer
