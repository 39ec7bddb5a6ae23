#pragma once

// Everything in the extension reaches SQLite through the routine table handed to its entry point,
// so the same code serves the program (linked with SQLCipher) and the loadable module.
#include <sqlite3ext.h>

namespace tessaly::simple_tokenizer {
SQLITE_EXTENSION_INIT3
}
