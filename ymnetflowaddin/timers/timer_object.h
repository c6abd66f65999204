// What a timer calls once per tick.
#pragma once

namespace ymnetflowaction {

class TimerObject {
 public:
  virtual ~TimerObject() = default;
  // Runs on the timer's own thread; should only hand work to the task queue.
  virtual void onTimer() = 0;
};

}  // namespace ymnetflowaction
