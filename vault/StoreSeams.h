#pragma once

namespace tessaly {

// Fills the clip store's seams with the parts above it: a log-out wipes the local clips, and the
// vault's part of it (and the decryption of merged clips) goes to the shared key holder. The
// program's start-up and the tests call it alike.
void fillStoreSeams();

}  // namespace tessaly
