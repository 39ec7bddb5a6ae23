#pragma once

#include <functional>

namespace tessaly {

// Why clips are not being stored. Raised where the store finds out; the first raise of a run is
// handed to the installed teller (the user is told once), every raise is logged with its cause.
class StorageAlarm {
public:
    enum class Reason {
        NoKey,       // the database key is missing, unreadable, or the keyring is locked or silent
        WrongKey,    // the key opens neither the database nor its backup
        ReadOnly,    // the data folder or the database cannot be written (read-only, another owner's)
        Unreadable,  // the database cannot be opened or read
        DiskFull,    // a write found the disk full
    };
    using Teller = std::function<void(Reason)>;

    // `cause` says what failed, for the log; never a secret.
    static void raise(Reason reason, const char* cause);
    // Whether this run has raised the alarm.
    static bool raised();
    // The program's teller; an empty one puts back logging only. A raise made before the teller
    // was installed is told when it is installed.
    static void install(Teller teller);
    static void resetForTesting();
};

}  // namespace tessaly
