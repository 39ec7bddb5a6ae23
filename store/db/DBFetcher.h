#pragma once

#include "store/db/DatabaseQueue.h"
#include "store/db/IntegrityVerdict.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tessaly {

// Sole owner of the encrypted clip database clipboard.db in the data folder. Creating it runs
// the open sequence on the calling thread: register the full-text extension, open and key the
// connection with the installation's database passphrase, check integrity (a damaged or
// undecryptable file is moved aside into tmp, the backup is put back with every row still
// readable from the damaged file, and the process ends with exit status 1; a file that cannot be
// read for another cause is left alone and clips are not stored), refresh the backup copy, set the pragmas, import the
// legacy clipDB.sqlite once, create or clean the schema and drop rows of unknown category.
class DBFetcher {
public:
    // The one instance, created (and opened) on first call; thread-safe. While an open started by
    // openSharedInstanceInBackground runs, callers wait for it.
    static DBFetcher& sharedInstance();
    // Runs the shared instance's open sequence on a thread of its own and returns at once, so that
    // the GUI stays free while a long history is checked; `opened` then runs on the main queue. A
    // damaged database has its backup put back on that thread and ends the process from the main
    // queue instead (exit status 1); `opened` does not run then.
    static void openSharedInstanceInBackground(std::function<void()> opened);

    // While the shared instance is without its database key (a keyring that was locked or did not
    // answer), the open is tried again on a thread of its own: when this is called (at wake), and
    // when the database is asked for (at a capture) a while after the last try; a few times in
    // all, then the run goes on without storage. `reopened` runs on the main queue, and
    // DATA_CHANGED is posted there, when the database opened. Nothing else is tried again.
    static void retrySharedOpenInBackground(std::function<void()> reopened = nullptr);

    DBFetcher();
    ~DBFetcher();  // closes
    DBFetcher(const DBFetcher&) = delete;
    DBFetcher& operator=(const DBFetcher&) = delete;

    // Runs the block on the database queue and returns when it has run; false when it did not run
    // (no connection, or called from inside a block of this queue).
    bool inDatabase(const DatabaseQueue::Block& block);
    // "pragma optimize;", then closes the connection. Later blocks do not run.
    void close();
    bool isOpen() const;
    const std::string& path() const { return dbPath_; }

    // Why clips are not stored in this run (None while the database is open).
    enum class Unavailable {
        None,
        NoKey,       // the database key is missing or unreadable (a keyring that is locked or silent)
        WrongKey,    // neither the database nor its backup decrypts with the key
        ReadOnly,    // the file or the data folder cannot be written (read-only, another user's)
        Unreadable,  // the file could not be opened or read (full disk, I/O)
    };
    Unavailable unavailable() const { return unavailable_.load(); }

private:
    enum class OnDamage { EndProcess, KeepRunning };
    explicit DBFetcher(OnDamage onDamage);
    static DBFetcher& makeShared(OnDamage onDamage);

    void openSequence();
    IntegrityVerdict keyAndCheckIntegrity(Bytes& passphrase);  // wipes the passphrase after keying
    bool isWritable();
    // The open sequence once more, when the key could not be read before; once per run.
    bool retryOpen();
    bool keyOpensNeitherFile();
    void restoreBackup();
    [[noreturn]] static void endProcessAfterRestore();
    void refreshBackup();
    void setPragmas();
    void importLegacyDatabase();
    void createSchema();
    // Indexes the history queries need, added to files made before them.
    void addQueryIndexes();

    const OnDamage onDamage_;
    bool damaged_ = false;
    std::atomic<Unavailable> unavailable_{Unavailable::None};  // the backup was put back; the process is to end
    std::unique_ptr<DatabaseQueue> pool_;
    // What other threads use: set once the open sequence has run to its end.
    std::atomic<DatabaseQueue*> live_{nullptr};
    static constexpr int kRetries = 3;
    static constexpr std::chrono::seconds kRetrySpacing{30};
    void offerRetry();
    std::atomic<bool> retryClaimed_{false};
    std::atomic<int> retries_{0};
    std::atomic<std::chrono::steady_clock::rep> lastRetry_{0};
    std::string dbPath_;
};

}  // namespace tessaly
