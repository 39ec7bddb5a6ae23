#pragma once

#include "core/Bytes.h"

namespace tessaly::platform {

// The installation's provisioned secrets: never in source, never logged, never shown.
// Kept in the keychain (service "tessaly.install", accounts "database" and "store"), or, where no
// Secret Service exists, in $XDG_CONFIG_HOME/Tessaly/database.key and store.key (folder 0700,
// files 0600). Created once from random bytes when none is provisioned. An existing key file
// always wins over the keychain. Each secret is looked up once per process; thread-safe.
// A provisioned secret that cannot be read or has the wrong size is never replaced: the call
// throws std::runtime_error (std::system_error for an unreadable file).
class InstallSecrets {
public:
    static constexpr std::size_t kDatabasePassphraseSize = 361;
    static constexpr std::size_t kStoreKeySize = 32;

    enum class IfMissing { Create, Refuse };
    // With Refuse, a passphrase that is not provisioned is not made either (the call throws
    // std::runtime_error): a new passphrase can never open a database that already exists.
    static Bytes databasePassphrase(IfMissing ifMissing = IfMissing::Create);
    // Likewise for the key/value store: Refuse where a store already exists.
    static Bytes storeKey(IfMissing ifMissing = IfMissing::Create);

    // Forgets the secrets looked up so far, so tests can change files and keychain in between.
    static void resetForTesting();
};

}  // namespace tessaly::platform
