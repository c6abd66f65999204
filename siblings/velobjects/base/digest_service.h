// module.base's digest service: SHA-256 as upper-case hexadecimal text.
#pragma once

#include <atomic>
#include <cstdint>

#include "velobjects/velobjects.h"

namespace ym::siblings {

// Units of the digest text, the terminator not included.
inline constexpr size_t kDigestTextUnits = 64;

extern std::atomic<int32_t> liveDigestServices;
extern std::atomic<int32_t> digestCalls;
extern std::atomic<bool> digestFails;

class YmDigestService final : public Ym::RefBaseImpl<YmDigestService>, public vel::DigestService {
 public:
  YmDigestService() { ++liveDigestServices; }
  ~YmDigestService() override { --liveDigestServices; }
  YM_REFBASE_IMPL
  // 0 on success; -1 for invalid arguments or a switched-on failure, -2 for
  // a buffer shorter than 65 units, -3 when the hash itself fails. `out` is
  // left alone on failure.
  int32_t digest(const void* data, size_t length, int32_t kind, int32_t flags, ym::wchar* out,
                 size_t outCapacity) override;
};

}  // namespace ym::siblings
