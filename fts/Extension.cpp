/*
 * Connects the tokenizer and the result functions to FTS5 on one connection. The entry point
 * registers simple_query first, then obtains the FTS5 interface by running a statement, and
 * registers the rest through it. The three adapters in front turn SimpleTokenizer into the C
 * callbacks FTS5 expects.
 */
#include "fts/ExtensionApi.h"
#include "fts/QueryFunction.h"
#include "fts/ResultFunctions.h"
#include "fts/SimpleTokenizer.h"

#include <exception>
#include <new>

namespace tessaly::simple_tokenizer {

SQLITE_EXTENSION_INIT1

namespace {

// FTS5 holds the object as an opaque handle and gives it back to fts5_simple_xDelete, which frees
// it. On SQLITE_NOMEM, *out is left untouched.
int fts5_simple_xCreate(void*, const char** arguments, int count, Fts5Tokenizer** out) {
    try {
        *out = reinterpret_cast<Fts5Tokenizer*>(new SimpleTokenizer(arguments, count));
        return SQLITE_OK;
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    }
}

void fts5_simple_xDelete(Fts5Tokenizer* tokenizer) { delete reinterpret_cast<SimpleTokenizer*>(tokenizer); }

int fts5_simple_xTokenize(Fts5Tokenizer* tokenizer, void* context, int flags, const char* text, int length,
                          int (*token)(void*, int, const char*, int, int, int)) {
    try {
        // bad_alloc derives from std::exception, so its handler has to come first to keep the
        // separate code.
        return reinterpret_cast<const SimpleTokenizer*>(tokenizer)->tokenize(context, flags, text, length, token);
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (const std::exception&) {
        // The pinyin table could not be built (its data missing from the build).
        return SQLITE_ERROR;
    }
}

}  // namespace

int fts5_api_from_db(sqlite3* db, fts5_api** api) {
    *api = nullptr;
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare(db, "SELECT fts5(?1)", -1, &statement, nullptr);
    if (rc != SQLITE_OK) return rc;
    // Passes the address of the caller's pointer into SQL; fts5() stores the interface there
    // during the step. The type string must match the one fts5() asks for, otherwise it sees NULL
    // and *api stays null.
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    // finalize repeats the error of the step before it, so the step's own result needs no check.
    return sqlite3_finalize(statement);
}

extern "C" __attribute__((visibility("default"))) int sqlite3_simple_init(sqlite3* db, char**,
                                                                          const sqlite3_api_routines* routines) {
    // Sets the routine table that the sqlite3_ calls below go through, so it has to come first.
    SQLITE_EXTENSION_INIT2(routines);
    sqlite3_create_function(db, "simple_query", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &simple_query_func,
                            nullptr, nullptr);

    fts5_api* api = nullptr;
    const int rc = fts5_api_from_db(db, &api);
    if (rc != SQLITE_OK) return rc;
    // A statement that succeeds does not prove that the pointer was filled in.
    if (api == nullptr || api->iVersion < 2) return SQLITE_ERROR;

    static fts5_tokenizer tokenizer = {fts5_simple_xCreate, fts5_simple_xDelete, fts5_simple_xTokenize};
    api->xCreateTokenizer(api, "simple", api, &tokenizer, nullptr);
    api->xCreateFunction(api, "simple_highlight", api, &simple_highlight, nullptr);
    api->xCreateFunction(api, "simple_highlight_pos", api, &simple_highlight_pos, nullptr);
    return api->xCreateFunction(api, "simple_snippet", api, &simple_snippet, nullptr);
}

}  // namespace tessaly::simple_tokenizer
