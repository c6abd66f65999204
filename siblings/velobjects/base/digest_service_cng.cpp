// Windows only. The digest service's SHA-256 from the system's CNG provider:
// the Windows build has no OpenSSL, which the POSIX build uses
// (digest_service.cpp). CMake builds one or the other.
#include <windows.h>
#include <bcrypt.h>

#include "digest_service.h"

namespace ym::siblings {

std::atomic<int32_t> liveDigestServices{0};
std::atomic<int32_t> digestCalls{0};
std::atomic<bool> digestFails{false};

namespace {

constexpr ULONG kSha256Bytes = 32;

bool sha256(const void* data, size_t length, unsigned char (&hash)[kSha256Bytes]) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
  BCRYPT_HASH_HANDLE hashing = nullptr;
  bool ok = BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hashing, nullptr, 0, nullptr, 0, 0));
  // BCryptHashData takes at most a ULONG at a time.
  auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
  while (ok && length > 0) {
    const ULONG chunk = length > 0x40000000u ? 0x40000000u : static_cast<ULONG>(length);
    ok = BCRYPT_SUCCESS(::BCryptHashData(hashing, bytes, chunk, 0));
    bytes += chunk;
    length -= chunk;
  }
  ok = ok && BCRYPT_SUCCESS(::BCryptFinishHash(hashing, hash, kSha256Bytes, 0));
  if (hashing) ::BCryptDestroyHash(hashing);
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  return ok;
}

}  // namespace

int32_t YmDigestService::digest(const void* data, size_t length, int32_t kind, int32_t flags, ym::wchar* out) {
  ++digestCalls;
  if (digestFails.load() || !acceptedCall(data, length, kind, flags, out)) return -1;
  unsigned char hash[kSha256Bytes];
  if (!sha256(data, length, hash)) return -3;
  static const char kHex[] = "0123456789ABCDEF";
  for (ULONG i = 0; i < kSha256Bytes; ++i) {
    out[2 * i] = static_cast<ym::wchar>(kHex[hash[i] >> 4]);
    out[2 * i + 1] = static_cast<ym::wchar>(kHex[hash[i] & 0x0F]);
  }
  out[kDigestTextUnits] = 0;
  return 0;
}

}  // namespace ym::siblings
