#pragma once

namespace tessaly {

// Deletes every clip row in every category (favourites too) and the files of the deleted
// clips: content files, zip copies, preview links and encrypted copies. Runs synchronously; the
// database work goes through the clip database's queue. Reports nothing.
void wipeLocalClips();

}  // namespace tessaly
