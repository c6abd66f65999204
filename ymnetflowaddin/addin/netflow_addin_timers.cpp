// The hourly merge and application-file timers.
#include "addin/netflow_addin.h"
#include "timers/timer_targets.h"
#include "timers/thread_timer.h"

namespace ymnetflowaction {
namespace {

std::shared_ptr<ThreadTimer> startedTimer(std::shared_ptr<TimerObject> target) {
  auto timer = std::make_shared<ThreadTimer>(std::move(target));
  timer->start();
  return timer;
}

void endTimer(std::shared_ptr<ThreadTimer>& slot) {
  if (!slot) return;
  slot->stop();  // its thread leaves at the next wait, without a tick
  slot.reset();
}

}  // namespace

void NetflowAddin::installTimers() {
  // A slot still holding a timer belongs to an earlier session: end it, so
  // that sign-in after sign-in never leaves two threads ticking.
  endTimer(mergeTimer_);
  mergeTimer_ = startedTimer(std::make_shared<YmMergeNetflow>());
  endTimer(appFileTimer_);
  appFileTimer_ = startedTimer(std::make_shared<YmAppFileAction>());
}

void NetflowAddin::endTimers() {
  endTimer(mergeTimer_);
  endTimer(appFileTimer_);
}

}  // namespace ymnetflowaction
