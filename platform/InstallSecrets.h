#pragma once

#include "platform/Bytes.h"

namespace tessaly::platform {

// The installation's provisioned secrets: never in source, never logged, never shown.
// Kept in the keychain (service "tessaly.install", accounts "database" and "store"), or, where no
// Secret Service exists, in $XDG_CONFIG_HOME/Tessaly/database.key and store.key (folder 0700,
// files 0600). Created once from random bytes when none is provisioned. An existing key file
// always wins over the keychain.
class InstallSecrets {
public:
    static constexpr std::size_t kDatabasePassphraseSize = 361;
    static constexpr std::size_t kStoreKeySize = 32;

    static Bytes databasePassphrase();
    static Bytes storeKey();
};

}  // namespace tessaly::platform
