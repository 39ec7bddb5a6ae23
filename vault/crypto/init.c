#include "vault/crypto/ready.h"
#include "vault/crypto/vault_crypto.h"

#include <pthread.h>
#include <sodium.h>
#include <stdio.h>

static pthread_once_t start_once = PTHREAD_ONCE_INIT;
static int started;

static void start_sodium(void) {
    /* sodium_init answers 1 when the library was already started elsewhere; only a
     * negative answer is a failure. */
    if (sodium_init() < 0) {
        puts("sodium init failed!!!");
        return;
    }
    started = 1;
}

int ce_ready(void) {
    pthread_once(&start_once, start_sodium);
    return started;
}

void ce_init(void) { (void)ce_ready(); }
