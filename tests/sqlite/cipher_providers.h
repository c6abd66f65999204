// The engine's two OpenSSL crypto providers in one test program: its stock
// provider and ours, which this build installs into every connection. The
// engine copies the registered provider into a connection's contexts when
// it makes them, so a connection keeps the provider it was opened with.
#pragma once

#include <string>

extern "C" {
#include "tsrc/sqlcipher.h"
}

namespace ymtest {

enum class CipherProvider { kStock, kOurs };

const char* providerName(CipherProvider which);

// Registers a fresh provider of that kind for the connections opened from
// now on and returns it; it is the engine's, and lives until the next call.
// Its functions may be replaced before the next open (the connections then
// opened copy them).
sqlcipher_provider* useCipherProvider(CipherProvider which);

// The raw key text x'<64 hex digits>' of a 32-byte page key, which the
// engine takes as it is (no derivation).
std::string rawKeyText(const unsigned char (&key)[32]);

}  // namespace ymtest
