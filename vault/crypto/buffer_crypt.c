/*
 * Encrypts and decrypts whole buffers as a libsodium secretstream of a single message: the stream
 * header, then one message carrying the final tag. Both directions return 0 on success and 1 on
 * failure. On success the caller owns the returned buffer and releases it with ce_buffer_free,
 * passing the returned length.
 */
#include "vault/crypto/ready.h"
#include "vault/crypto/vault_crypto.h"

#include <sodium.h>
#include <stdint.h>
#include <stdlib.h>

#define HEADER_BYTES crypto_secretstream_xchacha20poly1305_HEADERBYTES
#define MESSAGE_OVERHEAD crypto_secretstream_xchacha20poly1305_ABYTES
#define TAG_FINAL crypto_secretstream_xchacha20poly1305_TAG_FINAL

/* With libsodium's 24-byte header and 17 bytes per message the overhead is 41, so a 10-byte input
   becomes 51 bytes. */
_Static_assert(HEADER_BYTES + MESSAGE_OVERHEAD == CE_BUFFER_OVERHEAD, "buffer format overhead");

/* libsodium aborts on messages above its maximum; refuse them here instead. */
static int message_fits(size_t len) {
    /* The second limit keeps in_len + CE_BUFFER_OVERHEAD from wrapping round when the output size
       is computed. */
    return len <= crypto_secretstream_xchacha20poly1305_MESSAGEBYTES_MAX && len <= SIZE_MAX - CE_BUFFER_OVERHEAD;
}

int ce_encrypt_data(const unsigned char* in, size_t in_len, unsigned char** out, size_t* out_len,
                    const unsigned char key[CE_KEY_BYTES]) {
    /* Stands in for a NULL input of length zero, so that libsodium still gets a real pointer. */
    static const unsigned char nothing[1];
    if (out == NULL || out_len == NULL) return 1;
    *out = NULL;
    if (!ce_ready() || key == NULL || (in == NULL && in_len > 0) || !message_fits(in_len)) return 1;
    size_t total = in_len + CE_BUFFER_OVERHEAD;
    unsigned char* buf = malloc(total);
    if (buf == NULL) return 1;
    crypto_secretstream_xchacha20poly1305_state state;
    unsigned long long written = 0;
    int rc = crypto_secretstream_xchacha20poly1305_init_push(&state, buf, key);
    if (rc == 0)
        rc = crypto_secretstream_xchacha20poly1305_push(&state, buf + HEADER_BYTES, &written, in ? in : nothing, in_len,
                                                        NULL, 0, TAG_FINAL);
    sodium_memzero(&state, sizeof state);
    if (rc != 0 || written != in_len + MESSAGE_OVERHEAD) {
        free(buf);
        return 1;
    }
    *out = buf;
    *out_len = total;
    return 0;
}

int ce_decrypt_data(const unsigned char* in, size_t in_len, unsigned char** out, size_t* out_len,
                    const unsigned char key[CE_KEY_BYTES]) {
    if (out == NULL || out_len == NULL) return 1;
    *out = NULL;
    /* The length is tested before the subtraction: 40 bytes would otherwise wrap to a huge
       plaintext length. */
    if (in == NULL || in_len < CE_BUFFER_OVERHEAD || key == NULL || !ce_ready() ||
        !message_fits(in_len - CE_BUFFER_OVERHEAD))
        return 1;
    size_t plain_len = in_len - CE_BUFFER_OVERHEAD;
    /* One byte at least, so that an empty plaintext still comes back as a buffer. */
    unsigned char* buf = malloc(plain_len > 0 ? plain_len : 1);
    if (buf == NULL) return 1;
    crypto_secretstream_xchacha20poly1305_state state;
    unsigned long long opened = 0;
    unsigned char tag = 0;
    int rc = crypto_secretstream_xchacha20poly1305_init_pull(&state, in, key);
    if (rc == 0)
        rc = crypto_secretstream_xchacha20poly1305_pull(&state, buf, &opened, &tag, in + HEADER_BYTES,
                                                        in_len - HEADER_BYTES, NULL, 0);
    sodium_memzero(&state, sizeof state);
    /* Requiring the final tag rejects a message that was not written as the end of its stream.
       Such a message has already been decrypted into buf, so the buffer is wiped as well as freed. */
    if (rc != 0 || tag != TAG_FINAL || opened != plain_len) {
        ce_buffer_free(buf, plain_len);
        return 1;
    }
    *out = buf;
    *out_len = plain_len;
    return 0;
}

/* The length must be the one returned with the buffer: a smaller one leaves the tail unwiped, a
   larger one writes past the end. */
void ce_buffer_free(unsigned char* buf, size_t len) {
    if (buf == NULL) return;
    sodium_memzero(buf, len);
    free(buf);
}
