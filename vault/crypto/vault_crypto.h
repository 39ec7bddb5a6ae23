/*
 * Encryption primitives of the data vault, over libsodium.
 *
 * Every byte layout here is a storage or wire format shared with the account's
 * other installations and the service: lengths, order and contents are fixed.
 *
 * Functions return 0 on success and a non-zero code on failure, and hand results
 * back through out-parameters. Buffers they return belong to the caller (free()
 * them, or ce_buffer_free() to wipe them first); records are released with
 * ce_data_free() / ce_cipher_data_free(), which wipe them. Nothing is printed
 * except a failed library start.
 */
#ifndef TESSALY_VAULT_CRYPTO_H
#define TESSALY_VAULT_CRYPTO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CE_KEY_BYTES = 32,
    CE_PUBLIC_KEY_BYTES = 32,
    CE_HASH_BYTES = 32,
    CE_SEALED_KEY_BYTES = 48, /* 16-byte tag, then the 32 encrypted key bytes */
    CE_CHECK_BYTES = 65,      /* 64 lower-case hex digits and a NUL */
    CE_DATA_RECORD_BYTES = 112,
    CE_CIPHER_RECORD_BYTES = 128,
    CE_BUFFER_OVERHEAD = 41, /* 24-byte stream header + 17 bytes of the one message */
    CE_SEALED_BOX_OVERHEAD = 48,
    CE_FILE_CHUNK_PLAIN_BYTES = 4096,
    CE_FILE_CHUNK_BYTES = 4113
};

/* The vault key record. Stored form (ce_data_to_bytes), 112 bytes:
 * key at 0 (32), created at 32 (8, signed little-endian), check at 40 (65), zero fill at 105 (7). */
typedef struct ce_data {
    unsigned char key[CE_KEY_BYTES];
    int64_t created;            /* Unix seconds */
    char check[CE_CHECK_BYTES]; /* the key hash */
} ce_data;

/* The PIN-sealed key record. Stored form (ce_cipher_data_to_bytes), 128 bytes:
 * sealed at 0 (48), created at 48 (8, signed little-endian), check at 56 (65), zero fill at 121 (7). */
typedef struct ce_cipher_data {
    unsigned char sealed[CE_SEALED_KEY_BYTES];
    int64_t created;            /* Unix seconds */
    char check[CE_CHECK_BYTES]; /* the cipher hash */
} ce_cipher_data;

/* Starts libsodium once; safe to call again and from any thread. The other
 * functions call it themselves and fail when the library could not start. */
void ce_init(void);

/* A new vault key record: random key, created = now, check = key hash. NULL on failure. */
ce_data* ce_data_new(void);

/* A new sealed record of data's key under the PIN: created = now, check = cipher hash
 * keyed with data's key. NULL on failure. */
ce_cipher_data* ce_generate_cipher(const unsigned char* pin, size_t pin_len, const ce_data* data);

/* Wipe and free a record (NULL is ignored). */
void ce_data_free(ce_data* data);
void ce_cipher_data_free(ce_cipher_data* cipher);

/* The stored forms. Reading ignores the fill bytes and ends check at its last byte. */
void ce_data_to_bytes(const ce_data* data, unsigned char out[CE_DATA_RECORD_BYTES]);
void ce_data_from_bytes(const unsigned char in[CE_DATA_RECORD_BYTES], ce_data* data);
void ce_cipher_data_to_bytes(const ce_cipher_data* cipher, unsigned char out[CE_CIPHER_RECORD_BYTES]);
void ce_cipher_data_from_bytes(const unsigned char in[CE_CIPHER_RECORD_BYTES], ce_cipher_data* cipher);

/* Key hash: hex BLAKE2b-256 of key || created (8 bytes little-endian), keyed with key.
 * Returns 0, or -1 when the library could not start. */
int ce_key_hash(const unsigned char key[CE_KEY_BYTES], int64_t created, char out[CE_CHECK_BYTES]);

/* Cipher hash: hex BLAKE2b-256 of sealed || created (8 bytes little-endian), keyed with key. */
int ce_cipher_hash(const unsigned char key[CE_KEY_BYTES], const unsigned char sealed[CE_SEALED_KEY_BYTES],
                   int64_t created, char out[CE_CHECK_BYTES]);

/* Seals the 32 key bytes under the PIN key P = BLAKE2b-256(PIN), nonce P[0..24).
 * out is zeroed first. Returns 0, or -1. */
int ce_encrypt_key_data(const unsigned char* pin, size_t pin_len, const unsigned char key[CE_KEY_BYTES],
                        unsigned char out[CE_SEALED_KEY_BYTES]);

/* Opens a sealed key with the PIN. out is zeroed first and receives the key only
 * when the box opens. Returns 0 when it opened, -1 otherwise (a wrong PIN). */
int ce_decrypt_key_data(const unsigned char* pin, size_t pin_len, const unsigned char sealed[CE_SEALED_KEY_BYTES],
                        unsigned char out[CE_KEY_BYTES]);

/* Unkeyed BLAKE2b-256 (of a PIN: the PIN key, to be released with ce_buffer_free).
 * Returns 0 with a new 32-byte buffer, or 1 and NULL. */
int ce_hash_data(const unsigned char* in, size_t in_len, unsigned char** out, int* out_len);

/* Encrypted buffer format: 24-byte stream header, then one FINAL message (n + 17 bytes).
 * Returns 0 with a new buffer of in_len + 41 bytes, or 1 and NULL. */
int ce_encrypt_data(const unsigned char* in, size_t in_len, unsigned char** out, size_t* out_len,
                    const unsigned char key[CE_KEY_BYTES]);

/* Returns 0 with a new buffer of in_len - 41 bytes (never NULL, possibly empty), or 1 and
 * NULL when in_len <= 40, the message does not open, or its tag is not FINAL. */
int ce_decrypt_data(const unsigned char* in, size_t in_len, unsigned char** out, size_t* out_len,
                    const unsigned char key[CE_KEY_BYTES]);

/* Encrypted file format: 24-byte stream header, then chunks of 4096 plaintext bytes
 * (4113 on disk) tagged MESSAGE, the last one (0 to 4095 bytes) tagged FINAL.
 * Returns 0, or -1 on any failure. A source that cannot be opened fails before the
 * destination is created; after that, a failure may leave a partial destination. */
int ce_encrypt(const char* dest_path, const char* src_path, const unsigned char key[CE_KEY_BYTES]);

/* Returns 0 after writing the whole plaintext, or -1 when the source cannot be read, the
 * header is refused, a chunk does not open, a FINAL chunk comes before the end, the
 * stream ends without a FINAL chunk, or a write fails. Plaintext written before a
 * failure stays in the destination. */
int ce_decrypt(const char* dest_path, const char* src_path, const unsigned char key[CE_KEY_BYTES]);

/* Anonymous sealed box to a 32-byte X25519 public key. Returns 0 with a new buffer of
 * in_len + 48 bytes, or 1 with NULL (out_len untouched). */
int ce_public_encrypt_sealed(const unsigned char* in, size_t in_len, unsigned char** out, size_t* out_len,
                             const unsigned char public_key[CE_PUBLIC_KEY_BYTES]);

/* Wipes len bytes and frees the buffer (NULL is ignored). */
void ce_buffer_free(unsigned char* buf, size_t len);

#ifdef __cplusplus
}
#endif

#endif
