#include "cipher_providers.h"

#include <sqlite3.h>

#include <mutex>

extern "C" {
// Declared by the engine's sources.
void sqlcipher_activate();
int sqlcipher_openssl_setup(sqlcipher_provider* p);
// What the build's inserted call runs on the stock provider.
void ym_sqlcipher_reuse_contexts(sqlcipher_provider* p);
}

namespace ymtest {

const char* providerName(CipherProvider which) { return which == CipherProvider::kStock ? "Stock" : "Ours"; }

sqlcipher_provider* useCipherProvider(CipherProvider which) {
  static std::once_flag held;
  std::call_once(held, [] {
    sqlite3_initialize();
    // Held for the process: the engine frees the registered provider when
    // its last activation ends and fills in its own at the next one.
    sqlcipher_activate();
  });
  auto* provider = static_cast<sqlcipher_provider*>(sqlcipher_malloc(sizeof(sqlcipher_provider)));
  sqlcipher_openssl_setup(provider);
  if (which == CipherProvider::kOurs) ym_sqlcipher_reuse_contexts(provider);
  sqlcipher_register_provider(provider);  // frees the one registered before
  return provider;
}

std::string rawKeyText(const unsigned char (&key)[32]) {
  static const char digits[] = "0123456789abcdef";
  std::string text = "x'";
  for (unsigned char b : key) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text + "'";
}

}  // namespace ymtest
