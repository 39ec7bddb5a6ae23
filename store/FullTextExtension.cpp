#include "store/FullTextExtension.h"

namespace tessaly {

void registerFullTextExtension() {
    // The extension library registers itself with sqlite3_auto_extension once it is linked in.
}

}  // namespace tessaly
