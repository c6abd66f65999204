/*
 * Hashes into a local buffer before writing the hexadecimal text, so a failed hash leaves the
 * output untouched; refused calls are counted too.
 */
#include "digest_service.h"

#include <openssl/evp.h>

namespace ym::siblings {

std::atomic<int32_t> liveDigestServices{0};
std::atomic<int32_t> digestCalls{0};
std::atomic<bool> digestFails{false};

int32_t YmDigestService::digest(const void* data, size_t length, int32_t kind, int32_t flags, ym::wchar* out) {
  ++digestCalls;
  if (digestFails.load() || !acceptedCall(data, length, kind, flags, out)) return -1;
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int hashLength = 0;
  static const unsigned char kNothing = 0;
  // Empty input may come as null; the hash still gets a valid pointer.
  if (EVP_Digest(data ? data : &kNothing, length, hash, &hashLength, EVP_sha256(), nullptr) != 1 ||
      hashLength * 2 != kDigestTextUnits) {
    return -3;
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned int i = 0; i < hashLength; ++i) {
    // High nibble first: 0xAF becomes A, then F.
    out[2 * i] = static_cast<ym::wchar>(kHex[hash[i] >> 4]);
    out[2 * i + 1] = static_cast<ym::wchar>(kHex[hash[i] & 0x0F]);
  }
  out[kDigestTextUnits] = 0;
  return 0;
}

}  // namespace ym::siblings
