// The system's one clock: UTC milliseconds since 1970-01-01.
#pragma once

#include <chrono>
#include <cstdint>

namespace Ym {

inline int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace Ym
