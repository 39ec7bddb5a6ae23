/*
 * Seals a buffer to a public key with crypto_box_seal, which makes a fresh key pair for each call,
 * so the sender cannot open the result either.
 */
#include "vault/crypto/ready.h"
#include "vault/crypto/vault_crypto.h"

#include <sodium.h>
#include <stdint.h>
#include <stdlib.h>

_Static_assert(crypto_box_SEALBYTES == CE_SEALED_BOX_OVERHEAD, "sealed box overhead");

int ce_public_encrypt_sealed(const unsigned char* in, size_t in_len, unsigned char** out, size_t* out_len,
                             const unsigned char public_key[CE_PUBLIC_KEY_BYTES]) {
    /* An empty message may come with a NULL in; this gives the seal call a valid pointer in its
       place. */
    static const unsigned char nothing[1];
    if (out == NULL || out_len == NULL) return 1;
    *out = NULL;
    /* The length limits are tested before malloc, as in_len + 48 could otherwise wrap around to a
       tiny buffer. */
    if (!ce_ready() || public_key == NULL || (in == NULL && in_len > 0) ||
        in_len > crypto_box_MESSAGEBYTES_MAX - CE_SEALED_BOX_OVERHEAD || in_len > SIZE_MAX - CE_SEALED_BOX_OVERHEAD)
        return 1;
    unsigned char* buf = malloc(in_len + CE_SEALED_BOX_OVERHEAD);
    if (buf == NULL) return 1;
    if (crypto_box_seal(buf, in ? in : nothing, in_len, public_key) != 0) {
        free(buf);
        return 1;
    }
    *out = buf;
    *out_len = in_len + CE_SEALED_BOX_OVERHEAD;
    return 0;
}
