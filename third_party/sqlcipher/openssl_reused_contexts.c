/*
 * The engine's OpenSSL crypto provider with its per-page setup taken out.
 *
 * The stock provider makes a new cipher context and a new HMAC context for
 * every page it reads or writes, and OpenSSL 3 looks the algorithms up by
 * name again each time; it also asks the random generator for the 48 bytes
 * of every page written. Together that costs more than the cipher and the
 * MAC themselves. Here each provider context (one for reading, one for
 * writing, per connection) fetches its algorithms once, keeps one cipher
 * and one digest context for its lifetime, and takes random bytes from a
 * small pool it refills from RAND_bytes. The algorithms, keys, IVs and MACs
 * are those of the stock provider, so the files are byte for byte what it
 * writes and reads.
 *
 * Keys: the engine keeps the page key and the MAC key of each of its
 * contexts in its own wiped memory and passes them with every call. Nothing
 * here keeps either beyond the call: the cipher context is emptied after
 * each page (OpenSSL wipes the key schedule) and the MAC is computed from
 * the key each time, its padded key blocks wiped on the stack. So a
 * connection holds no more copies of its keys than with the stock
 * provider, and none of an old key after a rekey.
 *
 * Failures: a call that fails wipes what it was to write and returns an
 * error; the engine (as the build edits it) then fails the page's write.
 *
 * The engine calls ym_sqlcipher_reuse_contexts where it sets up its stock
 * provider (the build adds that one call to its sources), so every
 * connection of every program built on this engine uses it. The stock
 * functions stay in place for key derivation and the rest.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include "sqlite3.h"
#include "tsrc/sqlcipher.h"

#define YM_POOL_BYTES 4096
#define YM_MAC_BLOCK 64 /* SHA-1's block: the longest MAC key taken as it is */
#define YM_MAC_BYTES 20 /* HMAC-SHA1 */

typedef struct {
  EVP_CIPHER* cipher;        /* fetched; owned */
  EVP_CIPHER_CTX* cipherCtx; /* keyed only during a page */
  EVP_MD* sha1;              /* fetched; owned */
  EVP_MD_CTX* digestCtx;
  unsigned char pool[YM_POOL_BYTES];
  int poolLeft; /* unused bytes at the end of pool */
  /* Where the pool was filled. A child must never hand out its parent's
     bytes: a child made by the fork system call itself runs no atfork
     handler, so its process id tells; the fork count also tells a
     descendant that was given the id of an ancestor that has ended. */
  pid_t poolPid;
  unsigned poolGeneration;
} ym_cipher_ctx;

/* Counts forks made through the C library. */
static volatile unsigned forkGeneration = 1;
static void countFork(void) { forkGeneration++; }
static void watchForks(void) { pthread_atfork(NULL, NULL, countFork); }

/* The stock provider's functions this one still calls. */
static int (*stockActivate)(void*);
static int (*stockDeactivate)(void*);

static void dropPool(ym_cipher_ctx* c) {
  OPENSSL_cleanse(c->pool, sizeof c->pool);
  c->poolLeft = 0;
}

static int ctxInit(void** out) {
  /* Not the engine's locked allocation: nothing here is a key, and the
     pool's bytes become IVs written in the clear. */
  ym_cipher_ctx* c = (ym_cipher_ctx*)sqlite3_malloc((int)sizeof(ym_cipher_ctx));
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
    EVP_MD_CTX_free(c->digestCtx);
    EVP_MD_free(c->sha1);
    OPENSSL_cleanse(c, sizeof *c);
    sqlite3_free(c);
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

/* One page, without padding: the page is a whole number of blocks. The
   context is keyed for this page only; its reset wipes the key schedule. */
static int cipherPage(void* ctx, int mode, unsigned char* key, int keySize, unsigned char* iv, unsigned char* in,
                      int inSize, unsigned char* out) {
  ym_cipher_ctx* c = (ym_cipher_ctx*)ctx;
  int part = 0;
  int rest = 0;
  int done = 0;
  if (inSize < 0) return SQLITE_ERROR;
  if (c->cipher != NULL && keySize == EVP_CIPHER_get_key_length(c->cipher) &&
      (c->cipherCtx != NULL || (c->cipherCtx = EVP_CIPHER_CTX_new()) != NULL)) {
    done = EVP_CipherInit_ex2(c->cipherCtx, c->cipher, key, iv, mode, NULL) == 1 &&
           EVP_CIPHER_CTX_set_padding(c->cipherCtx, 0) == 1 &&
           EVP_CipherUpdate(c->cipherCtx, out, &part, in, inSize) == 1 &&
           EVP_CipherFinal_ex(c->cipherCtx, out + part, &rest) == 1 && part + rest == inSize;
    EVP_CIPHER_CTX_reset(c->cipherCtx);
  }
  if (!done) {
    OPENSSL_cleanse(out, (size_t)inSize);
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

/* One digest pass of HMAC: the key block xor `pad`, then the data. */
static int macPass(ym_cipher_ctx* c, const unsigned char* key, int keySize, unsigned char pad, const unsigned char* in,
                   size_t inSize, const unsigned char* in2, size_t in2Size, unsigned char* out) {
  unsigned char block[YM_MAC_BLOCK];
  unsigned int length = 0;
  int i;
  int done;
  for (i = 0; i < YM_MAC_BLOCK; ++i) block[i] = (unsigned char)((i < keySize ? key[i] : 0) ^ pad);
  done = EVP_DigestInit_ex2(c->digestCtx, c->sha1, NULL) == 1 && EVP_DigestUpdate(c->digestCtx, block, sizeof block) == 1 &&
         EVP_DigestUpdate(c->digestCtx, in, inSize) == 1 && (in2Size == 0 || EVP_DigestUpdate(c->digestCtx, in2, in2Size) == 1) &&
         EVP_DigestFinal_ex(c->digestCtx, out, &length) == 1 && length == YM_MAC_BYTES;
  OPENSSL_cleanse(block, sizeof block);
  return done;
}

/* HMAC-SHA1 over in, then in2, into the 20 bytes at out. */
static int macPage(void* ctx, unsigned char* key, int keySize, unsigned char* in, int inSize, unsigned char* in2,
                   int in2Size, unsigned char* out) {
  ym_cipher_ctx* c = (ym_cipher_ctx*)ctx;
  unsigned char inner[YM_MAC_BYTES];
  int done = 0;
  if (keySize > 0 && keySize <= YM_MAC_BLOCK && inSize >= 0 && in2Size >= 0 &&
      (c->sha1 != NULL || (c->sha1 = EVP_MD_fetch(NULL, "SHA1", NULL)) != NULL) &&
      (c->digestCtx != NULL || (c->digestCtx = EVP_MD_CTX_new()) != NULL)) {
    done = macPass(c, key, keySize, 0x36, in, (size_t)inSize, in2, (size_t)in2Size, inner) &&
           macPass(c, key, keySize, 0x5c, inner, sizeof inner, NULL, 0, out);
  }
  OPENSSL_cleanse(inner, sizeof inner);
  if (!done) {
    OPENSSL_cleanse(out, YM_MAC_BYTES);
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

/* Bytes from the pool, refilled from the system's generator; a request as
   large as half the pool goes to the generator directly. */
static int randomBytes(void* ctx, void* buffer, int length) {
  ym_cipher_ctx* c = (ym_cipher_ctx*)ctx;
  const pid_t pid = getpid();
  const unsigned generation = forkGeneration;
  if (length < 0) return SQLITE_ERROR;
  if (length >= YM_POOL_BYTES / 2) {
    if (RAND_bytes((unsigned char*)buffer, length) == 1) return SQLITE_OK;
    OPENSSL_cleanse(buffer, (size_t)length);
    return SQLITE_ERROR;
  }
  if (c->poolPid != pid || c->poolGeneration != generation) dropPool(c);
  if (c->poolLeft < length) {
    dropPool(c);
    if (RAND_bytes(c->pool, YM_POOL_BYTES) != 1) {
      dropPool(c);
      OPENSSL_cleanse(buffer, (size_t)length);
      return SQLITE_ERROR;
    }
    c->poolLeft = YM_POOL_BYTES;
    c->poolPid = pid;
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

void ym_sqlcipher_reuse_contexts(sqlcipher_provider* p);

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
