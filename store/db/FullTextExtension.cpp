/*
 * Registers the full-text extension once per process, even when threads call at the same moment,
 * and separately for a single connection, where failure is just logged.
 */
#include "store/db/FullTextExtension.h"

#include "fts/Extension.h"

#include <spdlog/spdlog.h>

#include <mutex>

namespace tessaly {

void registerFullTextExtension() {
    static std::once_flag once;
    std::call_once(once, [] { tessaly::fts::registerAutoExtension(); });
}

void registerFullTextWithConnection(sqlite3* db) {
    const int rc = tessaly::fts::registerWithConnection(db);
    if (rc != 0) spdlog::error("full-text extension registration failed: {}", rc);
}

}  // namespace tessaly
