/*
 * Forwards filling to the function start-up calls, but empties the two seams by name.
 */
#include "tests/support/StoreSeams.h"

#include "store/settings/LocalClipsWipe.h"
#include "store/settings/VaultPort.h"
#include "vault/StoreSeams.h"

namespace tessaly::test {

void fillStoreSeams() { tessaly::fillStoreSeams(); }

void resetStoreSeams() {
    LocalClipsWipe::reset();
    VaultPort::reset();
}

}  // namespace tessaly::test
