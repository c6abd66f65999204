#include "process/session_control.h"

#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymusers_control.h"

namespace netflowhost {

bool settle(uint32_t timeoutMs) {
  // Each round runs what was posted before it; the tasks of one round may
  // post more, which the next round runs. Three rounds cover the deepest
  // chain: sign-in -> start task -> file pass and merge.
  for (int round = 0; round < 3; ++round) {
    if (ymusers_ctl_flush(timeoutMs) != 1) return false;
    if (ymconfig_ctl_flush(timeoutMs) != 1) return false;
    if (!ymcore_ctl_drain(timeoutMs)) return false;
  }
  return true;
}

}  // namespace netflowhost
