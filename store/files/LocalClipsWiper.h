#pragma once

namespace tessaly {

// Deletes every local clip row and the content files no row needs any more: what a log-out does
// to the history (installed into LocalClipsWipe at start-up).
void wipeLocalClips();

}  // namespace tessaly
