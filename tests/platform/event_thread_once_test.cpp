/*
 * Exercises auto-reset events, detached threads and runOnce through their observable results.
 * Waits of zero or one millisecond show that no signal is pending without stalling the run, while
 * the infinite wait serves a signal that must come.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ym/platform/env.h"
#include "ym/platform/once.h"

namespace ym::os {
namespace {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

TEST(AutoResetEvent, ASetBeforeTheWaitIsKeptOnce) {
  auto event = env().createAutoResetEvent();
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->set());
  EXPECT_TRUE(event->set());
  EXPECT_EQ(event->wait(0), WaitResult::signalled);
  EXPECT_EQ(event->wait(0), WaitResult::timeout) << "two sets make one signal";
}

TEST(AutoResetEvent, AWaitWithoutSignalTimesOut) {
  auto event = env().createAutoResetEvent();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->wait(1), WaitResult::timeout);
}

TEST(DetachedThread, RunsItsBody) {
  auto event = env().createAutoResetEvent();
  ASSERT_TRUE(event);
  // The body borrows event from this stack frame, so the wait below must not give up early: a
  // timeout would end the test, and event with it, while the thread could still use it.
  env().startDetachedThread([&event] { event->set(); });
  EXPECT_EQ(event->wait(kInfinite), WaitResult::signalled);
}

TEST(RunOnce, ConcurrentFirstCallsRunTheBodyOnceAndAllSeeItDone) {
  OnceFlag flag;
  std::atomic<int> runs{0};
  std::atomic<bool> done{false};
  std::atomic<int> arrived{0};
  constexpr int kThreads = 16;
  std::atomic<int> sawDone{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // All 16 threads spin here until the last has arrived, so their first calls to runOnce
      // collide instead of running one after another.
      arrived++;
      while (arrived.load() < kThreads) std::this_thread::yield();
      runOnce(flag, [&] {
        runs++;
        // Give the others time to pile up behind the running body.
        while (arrived.load() < kThreads) std::this_thread::yield();
        std::this_thread::yield();
        done = true;
      });
      // Read only after runOnce returns: a caller let through while the body still ran could find
      // done false, leaving sawDone below 16.
      if (done.load()) sawDone++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(sawDone.load(), kThreads) << "nobody returns before the body finished";
}

TEST(RunOnce, ABodyThatThrowsLeavesTheFlagForTheNextCall) {
  OnceFlag flag;
  int runs = 0;
  EXPECT_THROW(runOnce(flag, [&] {
                 runs++;
                 throw std::runtime_error("first try fails");
               }),
               std::runtime_error);
  // The throw left the flag unset, so this call runs the body a second time; the next one finds
  // the flag set and skips it, hence 2 and not 3.
  runOnce(flag, [&] { runs++; });
  runOnce(flag, [&] { runs++; });
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace ym::os
