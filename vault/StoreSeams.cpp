/*
 * Hooks local clip wiping and the vault's key holder into the clip store.
 */
#include "vault/StoreSeams.h"

#include "store/files/LocalClipsWiper.h"
#include "store/settings/LocalClipsWipe.h"
#include "vault/ZeroManager.h"

namespace tessaly {

void fillStoreSeams() {
    LocalClipsWipe::install(wipeLocalClips);
    connectVaultToStore();
}

}  // namespace tessaly
