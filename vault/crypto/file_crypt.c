/*
 * Encrypts and decrypts whole files as a libsodium secretstream, one chunk at a time, so memory
 * use does not grow with the file. ce_encrypt and ce_decrypt open both files through open_pair,
 * hand them to the matching stream loop and pass its result to close_pair, which can still turn it
 * into a failure. Both loops share one convention: the read that reaches end of file belongs to
 * the FINAL chunk, so a complete stream can be told from one that stops early.
 */
#include "vault/crypto/ready.h"
#include "vault/crypto/vault_crypto.h"

#include <sodium.h>
#include <stdio.h>

#define HEADER_BYTES crypto_secretstream_xchacha20poly1305_HEADERBYTES
#define TAG_MESSAGE crypto_secretstream_xchacha20poly1305_TAG_MESSAGE
#define TAG_FINAL crypto_secretstream_xchacha20poly1305_TAG_FINAL

/* The stream adds 17 bytes to each chunk, so 4096 plain bytes take 4113 on disk. If the two sizes
   drifted apart, decrypt_stream would cut the stream at the wrong places. */
_Static_assert(CE_FILE_CHUNK_PLAIN_BYTES + crypto_secretstream_xchacha20poly1305_ABYTES == CE_FILE_CHUNK_BYTES,
               "file chunk size");

typedef struct file_pair {
    FILE* src;
    FILE* dst;
} file_pair;

/* Opens the source first, so that a missing or unreadable source creates no destination. */
static int open_pair(file_pair* files, const char* dest_path, const char* src_path) {
    files->src = NULL;
    files->dst = NULL;
    if (dest_path == NULL || src_path == NULL || !ce_ready()) return -1;
    files->src = fopen(src_path, "rb");
    if (files->src == NULL) return -1;
    files->dst = fopen(dest_path, "wb");
    if (files->dst == NULL) {
        fclose(files->src);
        files->src = NULL;
        return -1;
    }
    return 0;
}

/* Closes both files; a destination that does not flush completely is a failure. */
static int close_pair(file_pair* files, int rc) {
    /* fclose writes out what stdio still buffers, so a full disk may show only here, after each
       fwrite has succeeded. */
    if (files->dst != NULL && fclose(files->dst) != 0) rc = -1;
    if (files->src != NULL) fclose(files->src);
    return rc;
}

static int write_all(FILE* dst, const unsigned char* bytes, size_t len) {
    return fwrite(bytes, 1, len, dst) == len ? 0 : -1;
}

/* Reads up to len bytes; -1 on a read error, else the count, with *at_end set once the
 * source is exhausted. */
static long read_chunk(FILE* src, unsigned char* buf, size_t len, int* at_end) {
    /* A short fread means either end of file or an error; ferror is tested first so that a failed
       read is not taken for the end of the source. */
    size_t got = fread(buf, 1, len, src);
    if (ferror(src)) return -1;
    *at_end = feof(src) != 0;
    return (long)got;
}

static int encrypt_stream(file_pair* files, const unsigned char key[CE_KEY_BYTES]) {
    crypto_secretstream_xchacha20poly1305_state state;
    unsigned char header[HEADER_BYTES];
    unsigned char plain[CE_FILE_CHUNK_PLAIN_BYTES];
    unsigned char chunk[CE_FILE_CHUNK_BYTES];
    int rc = crypto_secretstream_xchacha20poly1305_init_push(&state, header, key) == 0 ? 0 : -1;
    if (rc == 0) rc = write_all(files->dst, header, sizeof header);
    int at_end = 0;
    /* at_end is set only when a read hits end of file, so a source of exactly 4096 bytes makes one
       MESSAGE chunk and then an empty FINAL chunk of 17 bytes. A 5000-byte source gives 24 + 4113
       + 921 = 5058 bytes, and an empty one 24 + 17 = 41. */
    while (rc == 0 && !at_end) {
        long got = read_chunk(files->src, plain, sizeof plain, &at_end);
        unsigned long long chunk_len = 0;
        if (got < 0 ||
            crypto_secretstream_xchacha20poly1305_push(&state, chunk, &chunk_len, plain, (unsigned long long)got, NULL,
                                                       0, at_end ? TAG_FINAL : TAG_MESSAGE) != 0)
            rc = -1;
        else
            rc = write_all(files->dst, chunk, (size_t)chunk_len);
    }
    sodium_memzero(&state, sizeof state);
    sodium_memzero(plain, sizeof plain);
    return rc;
}

static int decrypt_stream(file_pair* files, const unsigned char key[CE_KEY_BYTES]) {
    crypto_secretstream_xchacha20poly1305_state state;
    unsigned char header[HEADER_BYTES];
    unsigned char chunk[CE_FILE_CHUNK_BYTES];
    unsigned char plain[CE_FILE_CHUNK_PLAIN_BYTES];
    int at_end = 0;
    int rc = read_chunk(files->src, header, sizeof header, &at_end) == (long)sizeof header ? 0 : -1;
    if (rc == 0 && crypto_secretstream_xchacha20poly1305_init_pull(&state, header, key) != 0) rc = -1;
    unsigned char tag = TAG_MESSAGE;
    while (rc == 0 && !at_end) {
        long got = read_chunk(files->src, chunk, sizeof chunk, &at_end);
        unsigned long long plain_len = 0;
        /* A FINAL chunk holds at most 4095 plain bytes, so its read falls short of 4113 and sets
           at_end. FINAL without at_end means that more bytes follow the end of the stream, and
           that chunk is refused before it is written. */
        if (got < 0 ||
            crypto_secretstream_xchacha20poly1305_pull(&state, plain, &plain_len, &tag, chunk, (unsigned long long)got,
                                                       NULL, 0) != 0 ||
            (tag == TAG_FINAL && !at_end))
            rc = -1;
        else
            rc = write_all(files->dst, plain, (size_t)plain_len);
    }
    /* A stream that stops without its FINAL chunk has been cut short. */
    if (rc == 0 && tag != TAG_FINAL) rc = -1;
    sodium_memzero(&state, sizeof state);
    sodium_memzero(plain, sizeof plain);
    return rc;
}

int ce_encrypt(const char* dest_path, const char* src_path, const unsigned char key[CE_KEY_BYTES]) {
    file_pair files;
    if (key == NULL || open_pair(&files, dest_path, src_path) != 0) return -1;
    return close_pair(&files, encrypt_stream(&files, key));
}

int ce_decrypt(const char* dest_path, const char* src_path, const unsigned char key[CE_KEY_BYTES]) {
    file_pair files;
    if (key == NULL || open_pair(&files, dest_path, src_path) != 0) return -1;
    return close_pair(&files, decrypt_stream(&files, key));
}
