/*
 * Adapts SimpleTokenizer::tokenize_query to an SQL function: arguments are read, the expression is
 * built and SQLite gets a copy, with exceptions turned into error codes.
 */
#include "fts/QueryFunction.h"

#include "fts/SimpleTokenizer.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace tessaly::simple_tokenizer {

void simple_query_func(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // The function is registered for any number of arguments, so even the first may be absent.
    const char* text = argc > 0 ? reinterpret_cast<const char*>(sqlite3_value_text(argv[0])) : nullptr;
    if (text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    int pinyin = 1;
    if (argc > 1) {
        // A NULL has no number to read, so it reads as 0 like any other text without one.
        const char* flag = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        // Text without leading digits reads as 0.
        pinyin = flag != nullptr ? std::atoi(flag) : 0;
    }
    try {
        const std::string expression =
            SimpleTokenizer::tokenize_query(text, static_cast<int>(std::strlen(text)), pinyin);
        // SQLITE_TRANSIENT makes SQLite copy the text before expression is destroyed.
        sqlite3_result_text(context, expression.c_str(), static_cast<int>(expression.size()), SQLITE_TRANSIENT);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    } catch (const std::exception&) {
        sqlite3_result_error_code(context, SQLITE_ERROR);
    }
}

}  // namespace tessaly::simple_tokenizer
