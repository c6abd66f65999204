// Silent mode, for hostile-input tests: the store and the notification
// centre are still handed out, but answer nothing (every read and write
// fails, observers are not taken).
#pragma once

#include <atomic>

namespace ym::siblings {

inline std::atomic<bool>& silentMode() {
  static std::atomic<bool> silent{false};
  return silent;
}
inline bool silent() { return silentMode().load(std::memory_order_acquire); }

}  // namespace ym::siblings
