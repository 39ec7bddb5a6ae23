#pragma once

namespace tessaly {

// Installs the cloud sync into the shell's seams (sync calls, service calls for the pull,
// favourites and deletions, the online clear of the settings window). It wraps the service calls
// installed before it, the service client's: false, with an error in the log, when none were, for
// then pull, favourite and delete would stay local-only. It wires the sync either way.
bool wireCloudSync();

}  // namespace tessaly
