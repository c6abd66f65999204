// Auto-reset events: a flag under a mutex and a condition variable. A set()
// with nobody waiting is kept until the next wait consumes it; further sets
// before that change nothing.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "posix_env.h"

namespace ym::os::posix {
namespace {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;  // INFINITE

class AutoResetEvent final : public Event {
 public:
  bool set() override {
    // Notified under the lock: a waiter that wakes may destroy the event at
    // once, so set() must be done with it by the time the lock is free.
    std::lock_guard<std::mutex> hold(lock_);
    signalled_ = true;
    changed_.notify_one();
    return true;
  }

  WaitResult wait(uint32_t ms) override {
    std::unique_lock<std::mutex> hold(lock_);
    auto isSignalled = [this] { return signalled_; };
    if (ms == kInfinite) {
      changed_.wait(hold, isSignalled);
    } else if (!changed_.wait_for(hold, std::chrono::milliseconds(ms), isSignalled)) {
      return WaitResult::timeout;
    }
    signalled_ = false;
    return WaitResult::signalled;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace

std::unique_ptr<Event> PosixEnv::createAutoResetEvent() { return std::make_unique<AutoResetEvent>(); }

}  // namespace ym::os::posix
