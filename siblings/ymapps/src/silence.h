// How much the library answers. The control API turns answers off level by
// level, so that a caller can be shown null at every place it asks:
//   0  everything answers;
//   1  the centre and the geolocation service answer nothing (no record, no
//      list, no lookup result);
//   2  they answer, but every record they hand out answers nothing (null
//      texts, not public).
#pragma once

#include <atomic>
#include <cstdint>

namespace ym::siblings {

inline std::atomic<int32_t>& silenceDepth() {
  static std::atomic<int32_t> depth{0};
  return depth;
}
inline bool silentAt(int32_t level) { return silenceDepth().load(std::memory_order_acquire) == level; }

}  // namespace ym::siblings
