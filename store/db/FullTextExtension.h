#pragma once

struct sqlite3;

namespace tessaly {

// Registers the full-text extension (tokenizer "simple" and its SQL functions) for every SQLite
// connection the process opens from now on. Idempotent; call before the first open.
void registerFullTextExtension();

// Completes the registration on a keyed connection: an encrypted file cannot reach FTS5 before
// its key is set, so the automatic run at open leaves the tokenizer out. Call right after keying.
void registerFullTextWithConnection(sqlite3* db);

}  // namespace tessaly
