#include "timers/thread_timer.h"

#include <exception>

#include "ymcore/ymlog.h"

namespace ymnetflowaction {

ThreadTimer::ThreadTimer(std::shared_ptr<TimerObject> target, uint32_t periodMs)
    : period_(periodMs), target_(std::move(target)) {
  YM_LOG(ym::log::kInfo, "threadTimer, timeout:", period_);
}

ThreadTimer::~ThreadTimer() = default;

void ThreadTimer::start() {
  std::shared_ptr<ThreadTimer> self = shared_from_this();  // throws when not shared-owned
  {
    std::lock_guard<std::mutex> guard(eventMutex_);
    if (event_) return;  // one thread per timer
    event_ = ym::os::env().createAutoResetEvent();
    if (!event_) {
      // Without an event the thread could neither wait nor be stopped: it
      // would tick in a busy loop or never end. Run no thread at all.
      YM_LOG(ym::log::kError, "threadTimer, create event failed, error:", ym::os::env().lastError());
      return;
    }
  }
  try {
    ym::os::env().startDetachedThread([self] { self->run(); });
  } catch (...) {
    std::lock_guard<std::mutex> guard(eventMutex_);
    event_.reset();  // a later start() may try again
    throw;
  }
}

void ThreadTimer::stop() {
  std::lock_guard<std::mutex> guard(eventMutex_);
  if (event_) event_->set();
}

void ThreadTimer::run() {
  ym::os::Event* event;
  {
    std::lock_guard<std::mutex> guard(eventMutex_);
    event = event_.get();  // lives as long as this timer, which this thread keeps alive
  }
  for (;;) {
    const ym::os::WaitResult result = event->wait(period_);
    if (result == ym::os::WaitResult::timeout) {
      if (!target_) continue;
      try {
        target_->onTimer();
      } catch (const std::exception& e) {
        YM_LOG(ym::log::kError, "threadTimer, onTimer exception:", e.what());
      } catch (...) {
        YM_LOG(ym::log::kError, "threadTimer, onTimer exception");
      }
      continue;
    }
    if (result != ym::os::WaitResult::signalled) {
      // A failing wait would fail again at once: leave rather than spin.
      YM_LOG(ym::log::kError, "threadTimer, wait failed, error:", ym::os::env().lastError());
    }
    return;
  }
}

}  // namespace ymnetflowaction
