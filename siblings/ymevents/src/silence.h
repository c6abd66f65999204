// How much the library answers. The control API turns answers off level by
// level, so that a caller can be shown null at every place it asks:
//   0  everything answers;
//   1  a session answers no query (null result set);
//   2  result sets answer, but hand out no row, and rows no detail text.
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
