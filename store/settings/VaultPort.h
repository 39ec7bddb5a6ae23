#pragma once

#include <functional>

namespace tessaly {

// The vault's part of a log-out: wiping the current user's vault key information (its keychain
// item, named after the user id, and the loaded key records). The vault installs the cleaner when
// it starts; until one is installed there is no vault key to wipe and cleanKeyInfo does nothing.
// A log-out calls it while the user id is still set.
class VaultKeyCleaner {
public:
    using Cleaner = std::function<void()>;

    // Replaces the cleaner (an empty function removes it). Thread-safe.
    static void install(Cleaner cleaner);
    // Runs the installed cleaner on the calling thread.
    static void cleanKeyInfo();
};

}  // namespace tessaly
