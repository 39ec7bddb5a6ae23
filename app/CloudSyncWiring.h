#pragma once

namespace tessaly {

// Installs the cloud sync into the shell's seams (sync calls, service calls for the pull,
// favourites and deletions, the online clear of the settings window). After the service client.
void wireCloudSync();

}  // namespace tessaly
