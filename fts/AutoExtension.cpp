#include "fts/Extension.h"

namespace tessaly::fts {

int registerAutoExtension()
{
    return sqlite3_auto_extension(reinterpret_cast<void (*)()>(&sqlite3_simple_init));
}

}  // namespace tessaly::fts
