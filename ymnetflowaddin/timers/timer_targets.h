// What the two hourly timers do at each tick: hand work to the add-in's
// task queue, never more.
#pragma once

#include "timers/timer_object.h"

namespace ymnetflowaction {

// Posts a merge whose window closes now.
class YmMergeNetflow final : public TimerObject {
 public:
  void onTimer() override;
};

// Posts an application-file pass.
class YmAppFileAction final : public TimerObject {
 public:
  void onTimer() override;
};

}  // namespace ymnetflowaction
