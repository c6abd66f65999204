// The hourly merge and application-file timers.
//
// Not built yet: a start task installs no timer and both slots stay empty,
// so the only merge and file pass of a session are the ones its start task
// posts.
#include "netflow_addin.h"

namespace ymnetflowaction {

void NetflowAddin::installTimers() {}

void NetflowAddin::endTimers() {
  mergeTimer_.reset();
  appFileTimer_.reset();
}

}  // namespace ymnetflowaction
