/*
 * The engine's OpenSSL crypto provider with its per-page setup taken out.
 *
 * The stock provider makes a new cipher context and a new HMAC context for
 * every page it reads or writes, and OpenSSL 3 looks the algorithms up by
 * name again each time; it also asks the random generator for the 48 bytes
 * of every page written. Together that costs more than the cipher and the
 * MAC themselves. Here each provider context (one for reading, one for
 * writing, per connection) fetches its algorithms once, keeps one cipher
 * and one MAC context for its lifetime, keys the MAC again only when the
 * key changes, and takes random bytes from a small pool it refills from
 * RAND_bytes. The algorithms, keys, IVs and MACs are those of the stock
 * provider, so the files are byte for byte what it writes and reads.
 *
 * The engine calls ym_sqlcipher_reuse_contexts where it sets up its stock
 * provider (the build adds that one call to its sources), so every
 * connection of every program built on this engine uses it. The stock
 * functions stay in place for key derivation and the rest.
 */
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <string.h>

#include "sqlite3.h"
#include "tsrc/sqlcipher.h"

#define YM_POOL_BYTES 4096
#define YM_MAX_KEY 64 /* the engine's largest key */

typedef struct {
  EVP_CIPHER* cipher; /* fetched; owned */
  EVP_CIPHER_CTX* cipherCtx;
  int cipherCtxReady; /* cipherCtx holds this cipher, without padding */
  EVP_MAC* mac; /* HMAC, fetched; owned */
  EVP_MAC_CTX* macCtx;
  unsigned char macKey[YM_MAX_KEY]; /* the key macCtx holds */
  int macKeySize;                   /* 0: macCtx not keyed */
  unsigned char pool[YM_POOL_BYTES];
  int poolLeft;   /* unused bytes at the end of pool */
  unsigned poolGeneration; /* a forked child must not reuse the parent's bytes */
} ym_cipher_ctx;

/* Counts forks: a pool filled before one is dropped after it. */
static volatile unsigned forkGeneration = 1;
static void countFork(void) { forkGeneration++; }
static void watchForks(void) { pthread_atfork(NULL, NULL, countFork); }

/* The stock provider's functions this one still calls. */
static int (*stockActivate)(void*);
static int (*stockDeactivate)(void*);

static void forgetMacKey(ym_cipher_ctx* c) {
  OPENSSL_cleanse(c->macKey, sizeof c->macKey);
  c->macKeySize = 0;
}

static void dropPool(ym_cipher_ctx* c) {
  OPENSSL_cleanse(c->pool, sizeof c->pool);
  c->poolLeft = 0;
}

static int ctxInit(void** out) {
  ym_cipher_ctx* c = (ym_cipher_ctx*)sqlcipher_malloc(sizeof(ym_cipher_ctx));
  *out = c;
  if (c == NULL) return SQLITE_NOMEM;
  memset(c, 0, sizeof *c);
  /* The stock activation sets OpenSSL up once per process. */
  stockActivate(NULL);
  return SQLITE_OK;
}

static int ctxFree(void** ctx) {
  ym_cipher_ctx* c = (ym_cipher_ctx*)*ctx;
  if (c != NULL) {
    EVP_CIPHER_CTX_free(c->cipherCtx);
    EVP_CIPHER_free(c->cipher);
    EVP_MAC_CTX_free(c->macCtx);
    EVP_MAC_free(c->mac);
    forgetMacKey(c);
    dropPool(c);
    sqlcipher_free(c, sizeof(ym_cipher_ctx));
    *ctx = NULL;
    stockDeactivate(NULL); /* only a context that was made activated */
  }
  return SQLITE_OK;
}

/* The target takes the source's cipher and keeps its own contexts. */
static int ctxCopy(void* target, void* source) {
  ym_cipher_ctx* t = (ym_cipher_ctx*)target;
  const ym_cipher_ctx* s = (const ym_cipher_ctx*)source;
  if (t == s) return SQLITE_OK;
  if (s->cipher != NULL && !EVP_CIPHER_up_ref(s->cipher)) return SQLITE_ERROR;
  EVP_CIPHER_free(t->cipher);
  t->cipher = s->cipher;
  t->cipherCtxReady = 0;
  forgetMacKey(t);
  return SQLITE_OK;
}

/* Nonzero when both use the same cipher. */
static int ctxCmp(void* a, void* b) {
  const EVP_CIPHER* x = ((ym_cipher_ctx*)a)->cipher;
  const EVP_CIPHER* y = ((ym_cipher_ctx*)b)->cipher;
  if (x == y) return 1;
  return x != NULL && y != NULL && EVP_CIPHER_get_nid(x) == EVP_CIPHER_get_nid(y);
}

static int setCipher(void* ctx, const char* name) {
  ym_cipher_ctx* c = (ym_cipher_ctx*)ctx;
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(NULL, name, NULL);
  if (cipher == NULL) return SQLITE_ERROR;
  EVP_CIPHER_free(c->cipher);
  c->cipher = cipher;
  c->cipherCtxReady = 0;
  return SQLITE_OK;
}

static const char* getCipher(void* ctx) {
  const ym_cipher_ctx* c = (const ym_cipher_ctx*)ctx;
  return c->cipher ? EVP_CIPHER_get0_name(c->cipher) : NULL;
}

static int getKeySize(void* ctx) {
  const ym_cipher_ctx* c = (const ym_cipher_ctx*)ctx;
  return c->cipher ? EVP_CIPHER_get_key_length(c->cipher) : 0;
}

static int getIvSize(void* ctx) {
  const ym_cipher_ctx* c = (const ym_cipher_ctx*)ctx;
  return c->cipher ? EVP_CIPHER_get_iv_length(c->cipher) : 0;
}

static int getBlockSize(void* ctx) {
  const ym_cipher_ctx* c = (const ym_cipher_ctx*)ctx;
  return c->cipher ? EVP_CIPHER_get_block_size(c->cipher) : 0;
}

/* One page, without padding: the page is a whole number of blocks. */
static int cipherPage(void* ctx, int mode, unsigned char* key, int keySize, unsigned char* iv, unsigned char* in,
                      int inSize, unsigned char* out) {
  ym_cipher_ctx* c = (ym_cipher_ctx*)ctx;
  int part = 0;
  int rest = 0;
  (void)keySize; /* the cipher's own key length, which the engine also used */
  if (c->cipher == NULL) return SQLITE_ERROR;
  if (c->cipherCtx == NULL && (c->cipherCtx = EVP_CIPHER_CTX_new()) == NULL) return SQLITE_ERROR;
  if (!c->cipherCtxReady) {
    /* The algorithm and the padding once; each page then only keys it. */
    if (EVP_CipherInit_ex2(c->cipherCtx, c->cipher, NULL, NULL, mode, NULL) != 1 ||
        EVP_CIPHER_CTX_set_padding(c->cipherCtx, 0) != 1) {
      return SQLITE_ERROR;
    }
    c->cipherCtxReady = 1;
  }
  if (EVP_CipherInit_ex2(c->cipherCtx, NULL, key, iv, mode, NULL) != 1 ||
      EVP_CipherUpdate(c->cipherCtx, out, &part, in, inSize) != 1 ||
      EVP_CipherFinal_ex(c->cipherCtx, out + part, &rest) != 1 || part + rest != inSize) {
    c->cipherCtxReady = 0;
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

static int keyMac(ym_cipher_ctx* c, const unsigned char* key, int keySize) {
  if (c->macKeySize == keySize && CRYPTO_memcmp(c->macKey, key, (size_t)keySize) == 0) {
    return EVP_MAC_init(c->macCtx, NULL, 0, NULL) == 1; /* the same key again */
  }
  forgetMacKey(c);
  if (keySize <= 0 || keySize > YM_MAX_KEY || EVP_MAC_init(c->macCtx, key, (size_t)keySize, NULL) != 1) return 0;
  memcpy(c->macKey, key, (size_t)keySize);
  c->macKeySize = keySize;
  return 1;
}

/* HMAC-SHA1 over in, then in2. */
static int macPage(void* ctx, unsigned char* key, int keySize, unsigned char* in, int inSize, unsigned char* in2,
                   int in2Size, unsigned char* out) {
  ym_cipher_ctx* c = (ym_cipher_ctx*)ctx;
  size_t length = 0;
  if (c->macCtx == NULL) {
    char digest[] = "SHA1";
    OSSL_PARAM params[2];
    params[0] = OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0);
    params[1] = OSSL_PARAM_construct_end();
    if (c->mac == NULL && (c->mac = EVP_MAC_fetch(NULL, "HMAC", NULL)) == NULL) return SQLITE_ERROR;
    if ((c->macCtx = EVP_MAC_CTX_new(c->mac)) == NULL) return SQLITE_ERROR;
    if (EVP_MAC_CTX_set_params(c->macCtx, params) != 1) {
      EVP_MAC_CTX_free(c->macCtx);
      c->macCtx = NULL;
      return SQLITE_ERROR;
    }
  }
  if (!keyMac(c, key, keySize) || EVP_MAC_update(c->macCtx, in, (size_t)inSize) != 1 ||
      EVP_MAC_update(c->macCtx, in2, (size_t)in2Size) != 1 ||
      EVP_MAC_final(c->macCtx, out, &length, (size_t)EVP_MAC_CTX_get_mac_size(c->macCtx)) != 1) {
    forgetMacKey(c);
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

/* Bytes from the pool, refilled from the system's generator; a request as
   large as the pool goes to the generator directly. */
static int randomBytes(void* ctx, void* buffer, int length) {
  ym_cipher_ctx* c = (ym_cipher_ctx*)ctx;
  const unsigned generation = forkGeneration;
  if (length < 0) return SQLITE_ERROR;
  if (length >= YM_POOL_BYTES / 2) return RAND_bytes((unsigned char*)buffer, length) == 1 ? SQLITE_OK : SQLITE_ERROR;
  if (c->poolGeneration != generation) dropPool(c);
  if (c->poolLeft < length) {
    if (RAND_bytes(c->pool, YM_POOL_BYTES) != 1) {
      dropPool(c);
      return SQLITE_ERROR;
    }
    c->poolLeft = YM_POOL_BYTES;
    c->poolGeneration = generation;
  }
  {
    unsigned char* taken = c->pool + (YM_POOL_BYTES - c->poolLeft);
    memcpy(buffer, taken, (size_t)length);
    OPENSSL_cleanse(taken, (size_t)length); /* handed out once */
    c->poolLeft -= length;
  }
  return SQLITE_OK;
}

/* Called by the engine right after it fills in its stock provider, before
   the provider is registered or copied into any context. */
void ym_sqlcipher_reuse_contexts(sqlcipher_provider* p) {
  static pthread_once_t forkWatch = PTHREAD_ONCE_INIT;
  pthread_once(&forkWatch, watchForks);
  stockActivate = p->activate;
  stockDeactivate = p->deactivate;
  p->ctx_init = ctxInit;
  p->ctx_free = ctxFree;
  p->ctx_copy = ctxCopy;
  p->ctx_cmp = ctxCmp;
  p->set_cipher = setCipher;
  p->get_cipher = getCipher;
  p->get_key_sz = getKeySize;
  p->get_iv_sz = getIvSize;
  p->get_block_sz = getBlockSize;
  p->cipher = cipherPage;
  p->hmac = macPage;
  p->random = randomBytes;
}
