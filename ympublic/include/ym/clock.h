// The system's one clock: UTC milliseconds since 1970-01-01. It reads the
// platform seam, so a test that wraps the Env (ym/platform/env_wrapper.h)
// moves the time every part of the system sees.
#pragma once

#include <cstdint>

#include "ym/platform/env.h"

namespace ym {

inline int64_t nowMs() { return ym::os::env().nowMs(); }

}  // namespace ym
