#ifndef TESSALY_VAULT_CRYPTO_READY_H
#define TESSALY_VAULT_CRYPTO_READY_H

/* Starts libsodium on first use; non-zero when it is usable. */
int ce_ready(void);

#endif
