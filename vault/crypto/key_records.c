/*
 * Makes, seals and serializes the two vault key records. ce_data_new draws a random key and stamps
 * it with the time and a keyed hash; ce_generate_cipher seals that key under a PIN and hashes the
 * sealed bytes with the vault key. Both records go through write_record and read_record, with the
 * length of the head field as the main difference. The functions that hash, seal or generate keys
 * call ce_ready first, directly or through keyed_check and pin_key, and fail when the library did
 * not start.
 */
#include "vault/crypto/ready.h"
#include "vault/crypto/vault_crypto.h"

#include <sodium.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { CREATED_BYTES = 8 };

/* Both records are laid out alike: a head field (the key, or the sealed key), created as
 * 8 bytes signed little-endian, the 65-byte check text, then zero fill. */
_Static_assert(CE_KEY_BYTES + CREATED_BYTES + CE_CHECK_BYTES <= CE_DATA_RECORD_BYTES, "key record layout");
/* The fields take 48 + 8 + 65 = 121 of 128 bytes here and 32 + 8 + 65 = 105 of 112 above.
   write_record checks no bounds itself, so these asserts are what keeps its copies inside the
   record. */
_Static_assert(CE_SEALED_KEY_BYTES + CREATED_BYTES + CE_CHECK_BYTES <= CE_CIPHER_RECORD_BYTES, "sealed record layout");

/* Shifting instead of copying memory gives the same stored bytes on any host byte order: 258
   becomes 02 01 followed by six zero bytes. The unsigned cast makes the shift well defined for
   negative values, so -1 becomes eight ff bytes. */
static void put_le64(unsigned char* out, int64_t value) {
    uint64_t bits = (uint64_t)value;
    for (int i = 0; i < CREATED_BYTES; i++) out[i] = (unsigned char)(bits >> (8 * i));
}

static int64_t get_le64(const unsigned char* in) {
    uint64_t bits = 0;
    for (int i = 0; i < CREATED_BYTES; i++) bits |= (uint64_t)in[i] << (8 * i);
    return (int64_t)bits;
}

static void write_record(unsigned char* out, size_t record_len, const unsigned char* head, size_t head_len,
                         int64_t created, const char check[CE_CHECK_BYTES]) {
    /* Zeroing first covers the bytes after check, which the copies below do not reach, so equal
       records serialize to equal bytes. */
    memset(out, 0, record_len);
    memcpy(out, head, head_len);
    put_le64(out + head_len, created);
    memcpy(out + head_len + CREATED_BYTES, check, CE_CHECK_BYTES);
}

/* The fill is ignored; check always ends in a NUL, whatever the stored bytes hold. */
static int64_t read_record(const unsigned char* in, unsigned char* head, size_t head_len, char check[CE_CHECK_BYTES]) {
    memcpy(head, in, head_len);
    memcpy(check, in + head_len + CREATED_BYTES, CE_CHECK_BYTES);
    check[CE_CHECK_BYTES - 1] = '\0';
    return get_le64(in + head_len);
}

void ce_data_to_bytes(const ce_data* data, unsigned char out[CE_DATA_RECORD_BYTES]) {
    write_record(out, CE_DATA_RECORD_BYTES, data->key, CE_KEY_BYTES, data->created, data->check);
}

void ce_data_from_bytes(const unsigned char in[CE_DATA_RECORD_BYTES], ce_data* data) {
    data->created = read_record(in, data->key, CE_KEY_BYTES, data->check);
}

void ce_cipher_data_to_bytes(const ce_cipher_data* cipher, unsigned char out[CE_CIPHER_RECORD_BYTES]) {
    write_record(out, CE_CIPHER_RECORD_BYTES, cipher->sealed, CE_SEALED_KEY_BYTES, cipher->created, cipher->check);
}

void ce_cipher_data_from_bytes(const unsigned char in[CE_CIPHER_RECORD_BYTES], ce_cipher_data* cipher) {
    cipher->created = read_record(in, cipher->sealed, CE_SEALED_KEY_BYTES, cipher->check);
}

/* Hex of BLAKE2b-256 over the bytes followed by created, keyed with key. */
static int keyed_check(const unsigned char key[CE_KEY_BYTES], const unsigned char* bytes, size_t len, int64_t created,
                       char out[CE_CHECK_BYTES]) {
    if (!ce_ready()) return -1;
    unsigned char stamp[CREATED_BYTES];
    unsigned char digest[CE_HASH_BYTES];
    crypto_generichash_state state;
    /* created is hashed as its 8 stored bytes, so a record whose time was changed no longer
       matches its check text. */
    put_le64(stamp, created);
    crypto_generichash_init(&state, key, CE_KEY_BYTES, sizeof digest);
    crypto_generichash_update(&state, bytes, len);
    crypto_generichash_update(&state, stamp, sizeof stamp);
    crypto_generichash_final(&state, digest, sizeof digest);
    sodium_memzero(&state, sizeof state);
    /* 32 digest bytes give 64 hex digits plus the NUL, which fills the 65 bytes of out exactly. */
    sodium_bin2hex(out, CE_CHECK_BYTES, digest, sizeof digest);
    return 0;
}

int ce_key_hash(const unsigned char key[CE_KEY_BYTES], int64_t created, char out[CE_CHECK_BYTES]) {
    return keyed_check(key, key, CE_KEY_BYTES, created, out);
}

int ce_cipher_hash(const unsigned char key[CE_KEY_BYTES], const unsigned char sealed[CE_SEALED_KEY_BYTES],
                   int64_t created, char out[CE_CHECK_BYTES]) {
    return keyed_check(key, sealed, CE_SEALED_KEY_BYTES, created, out);
}

/* The PIN key P: unkeyed, unsalted BLAKE2b-256 of the PIN, as the service expects.
 * It is both the box key and, by its first 24 bytes, the nonce. */
static int pin_key(const unsigned char* pin, size_t pin_len, unsigned char p[crypto_secretbox_KEYBYTES]) {
    /* A NULL pin is accepted with length 0, and an empty PIN then yields a key like any other. */
    if (!ce_ready() || (pin == NULL && pin_len > 0)) return -1;
    crypto_generichash(p, crypto_secretbox_KEYBYTES, pin, pin_len, NULL, 0);
    return 0;
}

int ce_encrypt_key_data(const unsigned char* pin, size_t pin_len, const unsigned char key[CE_KEY_BYTES],
                        unsigned char out[CE_SEALED_KEY_BYTES]) {
    unsigned char p[crypto_secretbox_KEYBYTES];
    /* out is cleared before key is read, so the two must not overlap. */
    sodium_memzero(out, CE_SEALED_KEY_BYTES);
    if (pin_key(pin, pin_len, p) != 0) return -1;
    int rc = crypto_secretbox_easy(out, key, CE_KEY_BYTES, p, p);
    sodium_memzero(p, sizeof p);
    return rc == 0 ? 0 : -1;
}

int ce_decrypt_key_data(const unsigned char* pin, size_t pin_len, const unsigned char sealed[CE_SEALED_KEY_BYTES],
                        unsigned char out[CE_KEY_BYTES]) {
    unsigned char p[crypto_secretbox_KEYBYTES];
    unsigned char opened[CE_KEY_BYTES];
    sodium_memzero(out, CE_KEY_BYTES);
    if (pin_key(pin, pin_len, p) != 0) return -1;
    /* Opening into a local buffer keeps out all zero unless the tag verifies; both local copies
       are wiped on either result. */
    int rc = crypto_secretbox_open_easy(opened, sealed, CE_SEALED_KEY_BYTES, p, p);
    if (rc == 0) memcpy(out, opened, CE_KEY_BYTES);
    sodium_memzero(opened, sizeof opened);
    sodium_memzero(p, sizeof p);
    return rc == 0 ? 0 : -1;
}

ce_data* ce_data_new(void) {
    if (!ce_ready()) return NULL;
    ce_data* data = calloc(1, sizeof *data);
    if (data == NULL) return NULL;
    /* created has to be set before ce_key_hash runs, because the hash covers it. */
    data->created = (int64_t)time(NULL);
    crypto_secretstream_xchacha20poly1305_keygen(data->key);
    if (ce_key_hash(data->key, data->created, data->check) != 0) {
        ce_data_free(data);
        return NULL;
    }
    return data;
}

ce_cipher_data* ce_generate_cipher(const unsigned char* pin, size_t pin_len, const ce_data* data) {
    if (data == NULL || !ce_ready()) return NULL;
    ce_cipher_data* cipher = calloc(1, sizeof *cipher);
    if (cipher == NULL) return NULL;
    cipher->created = (int64_t)time(NULL);
    /* The hash covers the sealed bytes, so sealing has to succeed first, and the || skips the hash
       when it did not. The hash key is the vault key itself, so check can be verified only after
       the box has been opened. */
    if (ce_encrypt_key_data(pin, pin_len, data->key, cipher->sealed) != 0 ||
        ce_cipher_hash(data->key, cipher->sealed, cipher->created, cipher->check) != 0) {
        ce_cipher_data_free(cipher);
        return NULL;
    }
    return cipher;
}

void ce_data_free(ce_data* data) {
    if (data == NULL) return;
    /* sodium_memzero is not optimized away, as a plain memset just before free could be. */
    sodium_memzero(data, sizeof *data);
    free(data);
}

void ce_cipher_data_free(ce_cipher_data* cipher) {
    if (cipher == NULL) return;
    sodium_memzero(cipher, sizeof *cipher);
    free(cipher);
}

int ce_hash_data(const unsigned char* in, size_t in_len, unsigned char** out, int* out_len) {
    if (out == NULL || out_len == NULL) return 1;
    *out = NULL;
    if (!ce_ready() || (in == NULL && in_len > 0)) return 1;
    unsigned char* digest = malloc(CE_HASH_BYTES);
    if (digest == NULL) return 1;
    crypto_generichash(digest, CE_HASH_BYTES, in, in_len, NULL, 0);
    *out = digest;
    *out_len = CE_HASH_BYTES;
    return 0;
}
