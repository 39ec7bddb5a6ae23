#pragma once

#include "fts/ExtensionApi.h"

namespace tessaly::simple_tokenizer {

// SQL: simple_query(text [, pinyin]): the FTS5 match expression for what a user typed.
void simple_query_func(sqlite3_context* context, int argc, sqlite3_value** argv);

}  // namespace tessaly::simple_tokenizer
