// The one OpenSSL call the location tests use as their reference digest,
// answered by libtomcrypt on Windows (which has no OpenSSL). Test-only.
#pragma once

#include <tomcrypt.h>

#include <cstddef>

#define SHA256_DIGEST_LENGTH 32

inline unsigned char* SHA256(const unsigned char* data, size_t length, unsigned char* out) {
  hash_state state;
  sha256_init(&state);
  sha256_process(&state, data, static_cast<unsigned long>(length));
  sha256_done(&state, out);
  return out;
}
