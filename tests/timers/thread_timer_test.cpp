/*
 * Tests ThreadTimer with real threads: ticking, stopping, repeated starts, ownership while
 * running, and refused resources. ScopedEnv puts an environment in force that counts or refuses
 * what the timer asks for, and CountingTarget lets a test wait for ticks with a limit instead of
 * relying on exact timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "timers/thread_timer.h"
#include "ym/platform/env_wrapper.h"

namespace ymnetflowaction {
namespace {

// Counts ticks and lets a test wait for a number of them.
class CountingTarget : public TimerObject {
 public:
  void onTimer() override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++ticks_;
    changed_.notify_all();
  }
  bool waitForTicks(int n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Ticks counted before the call are included, so a tick that came early is not missed. Returns
    // false if the limit passes first.
    return changed_.wait_for(lock, limit, [&] { return ticks_ >= n; });
  }
  int ticks() {
    std::lock_guard<std::mutex> guard(mutex_);
    return ticks_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int ticks_ = 0;
};

// Counts the threads the timers start, and how many of them have ended.
class ThreadCountingEnv : public ym::os::EnvWrapper {
 public:
  ThreadCountingEnv() : EnvWrapper(ym::os::systemEnv()) {}
  void startDetachedThread(std::function<void()> body) override {
    ++started;
    // Captures this, so the environment must outlive the thread. `ended` rises only after the
    // timer's body has returned.
    target().startDetachedThread([this, body = std::move(body)] {
      body();
      ++ended;
    });
  }
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
};

// Polls up to 500 times at 10 ms, about five seconds, then checks once more so that a condition
// met during the last sleep still counts.
bool waitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(ThreadTimer, TicksEveryPeriodUntilStopped) {
  ThreadCountingEnv env;
  ym::os::ScopedEnv scoped(env);
  auto target = std::make_shared<CountingTarget>();
  auto timer = std::make_shared<ThreadTimer>(target, 10);
  timer->start();
  EXPECT_TRUE(target->waitForTicks(3, std::chrono::seconds(5)));
  timer->stop();
  // Besides checking that stop ends the thread, this keeps the local env alive until the thread's
  // last use of it.
  EXPECT_TRUE(waitUntil([&] { return env.ended == 1; }));
}

TEST(ThreadTimer, SecondStartStartsNoSecondThread) {
  ThreadCountingEnv env;
  ym::os::ScopedEnv scoped(env);
  // No target is needed, as only the threads are counted.
  auto timer = std::make_shared<ThreadTimer>(nullptr, 10);
  timer->start();
  timer->start();
  // Can be checked at once: the count rises in the call that asks for the thread, not on the new
  // thread.
  EXPECT_EQ(env.started, 1);
  timer->stop();
  EXPECT_TRUE(waitUntil([&] { return env.ended == 1; }));
}

TEST(ThreadTimer, StopBeforeFirstPeriodEndsWithoutTick) {
  ThreadCountingEnv env;
  ym::os::ScopedEnv scoped(env);
  auto target = std::make_shared<CountingTarget>();
  // With so long a period, ending within waitUntil's five seconds shows that stop wakes the thread
  // and does not let the period run out.
  auto timer = std::make_shared<ThreadTimer>(target, ThreadTimer::kHourMs);
  timer->start();
  timer->stop();
  EXPECT_TRUE(waitUntil([&] { return env.ended == 1; }));
  EXPECT_EQ(target->ticks(), 0);
}

TEST(ThreadTimer, RunningTimerOutlivesItsOwner) {
  ThreadCountingEnv env;
  ym::os::ScopedEnv scoped(env);
  auto target = std::make_shared<CountingTarget>();
  // Watches the timer without keeping it alive. After the block below the test holds no owning
  // pointer, so a timer that still ticks is held by its own running thread.
  std::weak_ptr<ThreadTimer> watch;
  {
    auto timer = std::make_shared<ThreadTimer>(target, 10);
    watch = timer;
    timer->start();
  }
  EXPECT_TRUE(target->waitForTicks(2, std::chrono::seconds(5)));
  // An ASSERT, since the next line would use a null pointer if the timer were gone.
  ASSERT_FALSE(watch.expired());
  watch.lock()->stop();
  // Once stopped, the thread lets go of the last reference and the timer is destroyed.
  EXPECT_TRUE(waitUntil([&] { return watch.expired(); }));
}

TEST(ThreadTimer, StartOnATimerNotSharedOwnedThrows) {
  // On the stack no shared_ptr owns the timer, so start cannot obtain the shared reference its
  // thread would hold.
  ThreadTimer timer(nullptr, 10);
  EXPECT_THROW(timer.start(), std::bad_weak_ptr);
}

// The OS refusing an event or a thread: no thread ticks, the error reaches
// the caller where it should.
class RefusingEnv : public ym::os::EnvWrapper {
 public:
  RefusingEnv() : EnvWrapper(ym::os::systemEnv()) {}
  bool refuseEvent = false;
  bool refuseThread = false;
  std::unique_ptr<ym::os::Event> createAutoResetEvent() override {
    return refuseEvent ? nullptr : target().createAutoResetEvent();
  }
  void startDetachedThread(std::function<void()> body) override {
    // The same error std::thread throws when the system has no thread to give.
    if (refuseThread) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    target().startDetachedThread(std::move(body));
  }
};

TEST(ThreadTimer, RefusedEventStartsNothingAndRefusedThreadThrows) {
  RefusingEnv env;
  ym::os::ScopedEnv scoped(env);
  auto target = std::make_shared<CountingTarget>();

  env.refuseEvent = true;
  auto quiet = std::make_shared<ThreadTimer>(target, 1);
  // Without an event, start returns quietly; a refused thread below throws to the caller instead.
  EXPECT_NO_THROW(quiet->start());

  env.refuseEvent = false;
  env.refuseThread = true;
  auto failing = std::make_shared<ThreadTimer>(target, 1);
  EXPECT_THROW(failing->start(), std::system_error);
  // At a period of 1 ms, 30 ms leaves room for many ticks, so a thread started by either timer
  // would show in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(target->ticks(), 0);
}

}  // namespace
}  // namespace ymnetflowaction
