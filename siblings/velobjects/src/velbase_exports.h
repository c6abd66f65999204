// What velobjects calls of module.base besides CreateVELObject: its
// control functions, resolved by name.
#pragma once

#include <cstdint>

extern "C" {
typedef void (*VelbaseSetDigestFailsFn)(int32_t fails);
typedef int32_t (*VelbaseCounterFn)();
}

#define VELBASE_SET_DIGEST_FAILS "velbase_ctl_setDigestFails"
#define VELBASE_LIVE_DIGEST_SERVICES "velbase_ctl_liveDigestServices"
#define VELBASE_DIGEST_COUNT "velbase_ctl_digestCount"
