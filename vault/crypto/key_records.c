#include "vault/crypto/vault_crypto.h"
#include "vault/crypto/ready.h"

#include <sodium.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum {
  DATA_KEY_AT = 0,
  DATA_CREATED_AT = 32,
  DATA_CHECK_AT = 40,
  CIPHER_SEALED_AT = 0,
  CIPHER_CREATED_AT = 48,
  CIPHER_CHECK_AT = 56,
  CREATED_BYTES = 8
};

static void put_le64(unsigned char *out, int64_t value)
{
  uint64_t bits = (uint64_t)value;
  for (int i = 0; i < CREATED_BYTES; i++)
    out[i] = (unsigned char)(bits >> (8 * i));
}

static int64_t get_le64(const unsigned char *in)
{
  uint64_t bits = 0;
  for (int i = 0; i < CREATED_BYTES; i++)
    bits |= (uint64_t)in[i] << (8 * i);
  return (int64_t)bits;
}

static void read_check(const unsigned char *in, char check[CE_CHECK_BYTES])
{
  memcpy(check, in, CE_CHECK_BYTES);
  check[CE_CHECK_BYTES - 1] = '\0';
}

void ce_data_to_bytes(const ce_data *data, unsigned char out[CE_DATA_RECORD_BYTES])
{
  memset(out, 0, CE_DATA_RECORD_BYTES);
  memcpy(out + DATA_KEY_AT, data->key, CE_KEY_BYTES);
  put_le64(out + DATA_CREATED_AT, data->created);
  memcpy(out + DATA_CHECK_AT, data->check, CE_CHECK_BYTES);
}

void ce_data_from_bytes(const unsigned char in[CE_DATA_RECORD_BYTES], ce_data *data)
{
  memcpy(data->key, in + DATA_KEY_AT, CE_KEY_BYTES);
  data->created = get_le64(in + DATA_CREATED_AT);
  read_check(in + DATA_CHECK_AT, data->check);
}

void ce_cipher_data_to_bytes(const ce_cipher_data *cipher, unsigned char out[CE_CIPHER_RECORD_BYTES])
{
  memset(out, 0, CE_CIPHER_RECORD_BYTES);
  memcpy(out + CIPHER_SEALED_AT, cipher->sealed, CE_SEALED_KEY_BYTES);
  put_le64(out + CIPHER_CREATED_AT, cipher->created);
  memcpy(out + CIPHER_CHECK_AT, cipher->check, CE_CHECK_BYTES);
}

void ce_cipher_data_from_bytes(const unsigned char in[CE_CIPHER_RECORD_BYTES], ce_cipher_data *cipher)
{
  memcpy(cipher->sealed, in + CIPHER_SEALED_AT, CE_SEALED_KEY_BYTES);
  cipher->created = get_le64(in + CIPHER_CREATED_AT);
  read_check(in + CIPHER_CHECK_AT, cipher->check);
}

/* Hex of BLAKE2b-256 over the bytes followed by created, keyed with key. */
static int keyed_check(const unsigned char key[CE_KEY_BYTES], const unsigned char *bytes, size_t len,
                       int64_t created, char out[CE_CHECK_BYTES])
{
  if (!ce_ready())
    return -1;
  unsigned char stamp[CREATED_BYTES];
  unsigned char digest[CE_HASH_BYTES];
  crypto_generichash_state state;
  put_le64(stamp, created);
  crypto_generichash_init(&state, key, CE_KEY_BYTES, sizeof digest);
  crypto_generichash_update(&state, bytes, len);
  crypto_generichash_update(&state, stamp, sizeof stamp);
  crypto_generichash_final(&state, digest, sizeof digest);
  sodium_memzero(&state, sizeof state);
  sodium_bin2hex(out, CE_CHECK_BYTES, digest, sizeof digest);
  return 0;
}

int ce_key_hash(const unsigned char key[CE_KEY_BYTES], int64_t created, char out[CE_CHECK_BYTES])
{
  return keyed_check(key, key, CE_KEY_BYTES, created, out);
}

int ce_cipher_hash(const unsigned char key[CE_KEY_BYTES], const unsigned char sealed[CE_SEALED_KEY_BYTES],
                   int64_t created, char out[CE_CHECK_BYTES])
{
  return keyed_check(key, sealed, CE_SEALED_KEY_BYTES, created, out);
}

/* The PIN key P: unkeyed, unsalted BLAKE2b-256 of the PIN, as the service expects. */
static void pin_key(const unsigned char *pin, size_t pin_len, unsigned char p[crypto_secretbox_KEYBYTES])
{
  crypto_generichash(p, crypto_secretbox_KEYBYTES, pin, pin_len, NULL, 0);
}

int ce_encrypt_key_data(const unsigned char *pin, size_t pin_len, const unsigned char key[CE_KEY_BYTES],
                        unsigned char out[CE_SEALED_KEY_BYTES])
{
  sodium_memzero(out, CE_SEALED_KEY_BYTES);
  if (!ce_ready() || (pin == NULL && pin_len > 0))
    return -1;
  unsigned char p[crypto_secretbox_KEYBYTES];
  pin_key(pin, pin_len, p);
  /* The nonce is the first 24 bytes of the PIN key itself. */
  int rc = crypto_secretbox_easy(out, key, CE_KEY_BYTES, p, p);
  sodium_memzero(p, sizeof p);
  return rc == 0 ? 0 : -1;
}

int ce_decrypt_key_data(const unsigned char *pin, size_t pin_len, const unsigned char sealed[CE_SEALED_KEY_BYTES],
                        unsigned char out[CE_KEY_BYTES])
{
  sodium_memzero(out, CE_KEY_BYTES);
  if (!ce_ready() || (pin == NULL && pin_len > 0))
    return -1;
  unsigned char p[crypto_secretbox_KEYBYTES];
  unsigned char opened[CE_KEY_BYTES];
  pin_key(pin, pin_len, p);
  int rc = crypto_secretbox_open_easy(opened, sealed, CE_SEALED_KEY_BYTES, p, p);
  if (rc == 0)
    memcpy(out, opened, CE_KEY_BYTES);
  sodium_memzero(opened, sizeof opened);
  sodium_memzero(p, sizeof p);
  return rc == 0 ? 0 : -1;
}

ce_data *ce_data_new(void)
{
  if (!ce_ready())
    return NULL;
  ce_data *data = calloc(1, sizeof *data);
  if (data == NULL)
    return NULL;
  data->created = (int64_t)time(NULL);
  crypto_secretstream_xchacha20poly1305_keygen(data->key);
  if (ce_key_hash(data->key, data->created, data->check) != 0) {
    ce_data_free(data);
    return NULL;
  }
  return data;
}

ce_cipher_data *ce_generate_cipher(const unsigned char *pin, size_t pin_len, const ce_data *data)
{
  if (data == NULL || !ce_ready())
    return NULL;
  ce_cipher_data *cipher = calloc(1, sizeof *cipher);
  if (cipher == NULL)
    return NULL;
  cipher->created = (int64_t)time(NULL);
  if (ce_encrypt_key_data(pin, pin_len, data->key, cipher->sealed) != 0
      || ce_cipher_hash(data->key, cipher->sealed, cipher->created, cipher->check) != 0) {
    ce_cipher_data_free(cipher);
    return NULL;
  }
  return cipher;
}

void ce_data_free(ce_data *data)
{
  if (data == NULL)
    return;
  sodium_memzero(data, sizeof *data);
  free(data);
}

void ce_cipher_data_free(ce_cipher_data *cipher)
{
  if (cipher == NULL)
    return;
  sodium_memzero(cipher, sizeof *cipher);
  free(cipher);
}

int ce_hash_data(const unsigned char *in, size_t in_len, unsigned char **out, int *out_len)
{
  if (out == NULL || out_len == NULL)
    return 1;
  *out = NULL;
  if (!ce_ready() || (in == NULL && in_len > 0))
    return 1;
  unsigned char *digest = malloc(CE_HASH_BYTES);
  if (digest == NULL)
    return 1;
  crypto_generichash(digest, CE_HASH_BYTES, in, in_len, NULL, 0);
  *out = digest;
  *out_len = CE_HASH_BYTES;
  return 0;
}
