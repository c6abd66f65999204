// A periodic timer on a detached thread of its own.
//
// The thread waits on an auto-reset event for the period; every time the
// wait runs out it calls the target, and it leaves as soon as the event is
// signalled. The running thread holds a strong reference to its timer, so a
// started timer outlives its owner's pointer until it is stopped.
//
//   auto timer = std::make_shared<ThreadTimer>(target);
//   timer->start();   // first tick one period from now
//   timer->stop();    // the thread ends at its next wait, without a tick
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "timers/timer_object.h"
#include "ym/platform/env.h"

namespace ymnetflowaction {

class ThreadTimer : public std::enable_shared_from_this<ThreadTimer> {
 public:
  static constexpr uint32_t kHourMs = 3600000;

  // Logs the period. `periodMs` other than an hour is for tests.
  explicit ThreadTimer(std::shared_ptr<TimerObject> target, uint32_t periodMs = kHourMs);
  ~ThreadTimer();
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;

  // Starts the thread once; later calls do nothing. Throws
  // std::bad_weak_ptr when the timer is not owned by a shared pointer, and
  // std::system_error when the thread cannot be created.
  void start();
  // Signals the event: the thread ends at its next wait. A timer that never
  // started ignores it.
  void stop();

  uint32_t period() const { return period_; }

 private:
  void run();

  uint32_t period_;
  std::mutex eventMutex_;               // guards event_ between start and stop
  std::unique_ptr<ym::os::Event> event_;  // null until start()
  std::shared_ptr<TimerObject> target_;   // may be empty
};

}  // namespace ymnetflowaction
