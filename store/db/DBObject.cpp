#include "store/DBObject.h"

#include "store/DBFetcher.h"

namespace tessaly {

bool DBObject::inDatabase(const DatabaseQueue::Block& block) { return DBFetcher::sharedInstance().inDatabase(block); }

}  // namespace tessaly
