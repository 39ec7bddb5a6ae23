#pragma once

namespace tessaly {

// Registers the full-text extension (tokenizer "simple" and its SQL functions) for every SQLite
// connection the process opens from now on. Idempotent; call before the first open.
void registerFullTextExtension();

}  // namespace tessaly
