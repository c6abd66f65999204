// module.base's digest service: SHA-256 as upper-case hexadecimal text.
#pragma once

#include <atomic>
#include <cstdint>

#include "velobjects/velobjects.h"

namespace ym::siblings {

// Units of the digest text, the terminator not included.
inline constexpr size_t kDigestTextUnits = 64;
static_assert(kDigestTextUnits + 1 <= vel::kDigestOutputUnits, "the text and its terminator fit the caller's room");

extern std::atomic<int32_t> liveDigestServices;
extern std::atomic<int32_t> digestCalls;
extern std::atomic<bool> digestFails;

// The call form the service answers: kind 1, flags 0, bytes (or none) and
// a room of kDigestOutputUnits units that the caller zero-filled. All of the
// room is read, so a caller that gives less shows under the address
// sanitizer.
inline bool acceptedCall(const void* data, size_t length, int32_t kind, int32_t flags, const ym::wchar* out) {
  if (kind != 1 || flags != 0 || !out || (!data && length > 0)) return false;
  for (size_t i = 0; i < vel::kDigestOutputUnits; ++i) {
    if (out[i] != 0) return false;
  }
  return true;
}

class YmDigestService final : public Ym::RefBaseImpl<YmDigestService>, public vel::DigestService {
 public:
  YmDigestService() { ++liveDigestServices; }
  ~YmDigestService() override { --liveDigestServices; }
  YM_REFBASE_IMPL
  // 0 on success, with 65 of the caller's 516 units written; -1 for a call
  // not of the accepted form or a switched-on failure, -3 when the hash
  // itself fails. `out` is left alone on failure.
  int32_t digest(const void* data, size_t length, int32_t kind, int32_t flags, ym::wchar* out) override;
};

}  // namespace ym::siblings
