/*
 * Deletes the rows first, since file deletion spares hashes a row still carries.
 */
#include "store/files/LocalClipsWiper.h"

#include "store/files/ClipFileManager.h"
#include "store/history/DBKeeper.h"

namespace tessaly {

void wipeLocalClips() { ClipFileManager::sharedInstance().deleteFilesWithHistoryArray(DBKeeper::removeAllData()); }

}  // namespace tessaly
