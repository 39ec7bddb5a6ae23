#include "store/FullTextExtension.h"

#ifdef TESSALY_HAVE_FTS
#include "fts/Extension.h"
#endif

#include <mutex>

namespace tessaly {

void registerFullTextExtension() {
#ifdef TESSALY_HAVE_FTS
    static std::once_flag once;
    std::call_once(once, [] { tessaly::fts::registerAutoExtension(); });
#endif
}

}  // namespace tessaly
