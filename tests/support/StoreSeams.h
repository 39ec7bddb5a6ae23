#pragma once

namespace tessaly::test {

// Fills the clip store's seams through the function the program's start-up calls (a log-out
// wipes the local clips, and the vault's part of it goes to the shared key holder).
// resetStoreSeams() empties them again.
void fillStoreSeams();
void resetStoreSeams();

}  // namespace tessaly::test
