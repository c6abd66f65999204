/*
 * Forwards timer ticks to the shared add-in instance.
 */
#include "timers/timer_targets.h"

#include "addin/netflow_addin.h"
#include "ym/clock.h"

namespace ymnetflowaction {

// The window's end is exclusive; adding 1 includes the current millisecond.
void YmMergeNetflow::onTimer() { NetflowAddin::instance().merge(ym::nowMs() + 1); }

void YmAppFileAction::onTimer() { NetflowAddin::instance().postFilePass(); }

}  // namespace ymnetflowaction
