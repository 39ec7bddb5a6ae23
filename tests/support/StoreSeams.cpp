/*
 * Installs the wipe function and connects the vault to the store; the reset clears LocalClipsWipe
 * and VaultPort, both process-wide state.
 */
#include "tests/support/StoreSeams.h"

#include "store/files/LocalClipsWiper.h"
#include "store/settings/LocalClipsWipe.h"
#include "store/settings/VaultPort.h"
#include "vault/ZeroManager.h"

namespace tessaly::test {

void fillStoreSeams() {
    LocalClipsWipe::install(wipeLocalClips);
    connectVaultToStore();
}

void resetStoreSeams() {
    LocalClipsWipe::reset();
    VaultPort::reset();
}

}  // namespace tessaly::test
