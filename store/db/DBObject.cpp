/*
 * Hands the block to the shared DBFetcher and passes its answer back unchanged.
 */
#include "store/db/DBObject.h"

#include "store/db/DBFetcher.h"

namespace tessaly {

bool DBObject::inDatabase(const DatabaseQueue::Block& block) { return DBFetcher::sharedInstance().inDatabase(block); }

}  // namespace tessaly
