#pragma once

#include "core/Bytes.h"
#include "store/db/Database.h"
#include "store/db/IntegrityVerdict.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaly {

// "pragma integrity_check;" of a large clip database, checked as parts side by side on
// connections of their own. Together the parts check exactly what the whole check does:
//  - "pragma quick_check;" on a connection without virtual-table modules: every b-tree of the
//    file, the free list, pages used twice or never, and the columns of every row;
//  - "pragma integrity_check('T');" for each table T: its indexes against its rows (an index
//    check the quick check leaves out), and for a virtual table its module's own check.
// The file is healthy when every part answers "ok". A part that cannot be run (a connection that
// cannot be opened or keyed, a busy file) leaves the verdict to the whole check.
class IntegrityInParts {
public:
    // `helpers` connections beside the caller's; none means the whole check on the caller's.
    IntegrityInParts(std::string path, const Bytes& passphrase, int helpers);
    ~IntegrityInParts();  // ends and joins the helpers, whether or not check() ran
    IntegrityInParts(const IntegrityInParts&) = delete;
    IntegrityInParts& operator=(const IntegrityInParts&) = delete;

    // Opens and keys the helpers' connections, each on a thread of its own, so that their key
    // derivation runs beside the caller's. Call after keying the caller's connection.
    void startHelpers();

    // Judges the file. `db` is the caller's keyed connection, its key already probed (SQLITE_OK),
    // with the full-text module: the virtual tables' parts run on it.
    IntegrityVerdict check(Database& db);

    // How many helpers the launch check uses for a file of this size on this machine: none below
    // 32 MiB, where a connection's key derivation costs about what it would save.
    static int helpersFor(std::uintmax_t fileSize);

private:
    struct Part {
        std::string sql;
        bool virtualTable = false;
    };
    void runHelper(std::size_t index);
    bool takePart(Part& part);
    enum class Source { QuickCheck, QueuedPart, VirtualTable };
    void record(IntegrityVerdict verdict, Source source);

    std::string path_;
    Bytes passphrase_;
    int helperCount_;
    std::vector<std::thread> helpers_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Part> queue_;
    bool partsListed_ = false;  // the queue holds every part; helpers stop once it is empty
    int running_ = 0;           // parts taken and not yet judged
    bool quickCheckDone_ = false;
    bool stopping_ = false;  // check() will not run: the helpers end
    bool damaged_ = false;
    bool unjudged_ = false;  // a part that could not be run
};

}  // namespace tessaly
