// The settings library's notification that makes the add-in merge now: on
// it, the add-in posts a merge whose window ends at the current
// millisecond. Every other notification leaves the add-in alone. The
// host program sends it to see a session's traffic merged at once.
#pragma once

#include <cstdint>

namespace ymnetflowaction {

inline constexpr int32_t kMergeNowNotification = 41;

}  // namespace ymnetflowaction
