#pragma once

#include "store/db/DatabaseQueue.h"

namespace tessaly {

// Base of stored records: runs a block on the clip database's queue, synchronously.
class DBObject {
public:
    virtual ~DBObject() = default;

    // False when the block did not run (no clip database, or called from inside a block).
    static bool inDatabase(const DatabaseQueue::Block& block);

    virtual void save() {}
    virtual void fetch() {}
    virtual void del() {}
    virtual bool isExist() { return false; }
};

}  // namespace tessaly
