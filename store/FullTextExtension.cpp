/*
 * Registers the full-text extension once per process, even when several threads call together.
 */
#include "store/FullTextExtension.h"

#include "fts/Extension.h"

#include <mutex>

namespace tessaly {

void registerFullTextExtension() {
    static std::once_flag once;
    std::call_once(once, [] { tessaly::fts::registerAutoExtension(); });
}

}  // namespace tessaly
