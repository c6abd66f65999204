/*
 * Covers the named lock through four behaviours: its holder may take it repeatedly, threads of one
 * name exclude each other, a lock without a mutex does nothing, and the mutex is requested for its
 * owner only. Each test builds a LocationScene first, because the lock creates its mutex through
 * the platform calls that the scene records and can refuse.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "location_scene.h"
#include "ymcore/utils/safe_lock_ipc.h"

namespace Ym {
namespace {

using ymtest::LocationScene;

// The random run number separates test processes and the atomic counter separates calls within
// one, so a test does not meet a mutex left by another. With run 77 and counter 0, "owner" gives
// Global\ym-location-test-owner-77-0.
ym::wstring uniqueLockName(const char* what) {
  static const unsigned run = std::random_device{}();
  static std::atomic<unsigned> counter{0};
  return ym::os::fromUtf8("Global\\ym-location-test-" + std::string(what) + "-" + std::to_string(run) + "-" +
                          std::to_string(counter++));
}

TEST(IPCriticalSection, TheHoldingThreadTakesItAgainAndEveryTakeNeedsItsRelease) {
  LocationScene scene;
  const ym::wstring name = uniqueLockName("recursion");
  IPCriticalSection lock(name);
  ASSERT_TRUE(lock.hasMutex());
  EXPECT_EQ(lock.name(), name);
  lock.lockMutex();
  lock.lockMutex();
  lock.unlockMutex();
  // One take is still held: another handle of the name, on this thread,
  // has exactly one level left to release.
  auto other = ym::os::env().openNamedMutex(name, ym::os::MutexRights::waitAndRelease);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->unlock());
  // Two takes less one release left one level; the unlock above used it up, so this thread no
  // longer owns the mutex and the call must fail.
  EXPECT_FALSE(other->unlock());
  // Free again: another thread takes and leaves it.
  std::thread([&] {
    IPCriticalSection mine(name);
    IPLockGuard guard(mine);
  }).join();
}

TEST(IPCriticalSection, ThreadsOfOneNameExcludeEachOther) {
  LocationScene scene;
  const ym::wstring name = uniqueLockName("threads");
  // An unguarded read-yield-write loses increments once threads interleave.
  long counter = 0;
  constexpr int kThreads = 4, kRounds = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Each thread makes its own lock object, so the exclusion can come only from the shared
      // name.
      IPCriticalSection lock(name);
      for (int i = 0; i < kRounds; ++i) {
        IPLockGuard guard(lock);
        const long seen = counter;
        std::this_thread::yield();
        counter = seen + 1;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds);
}

TEST(IPCriticalSection, ACreationFailureIsLoggedAndLockingDoesNothing) {
  LocationScene scene;
  scene.failNamedMutex = true;
  const ym::wstring name = YM_W("Global\\VEL-LOCK-ABC");
  IPCriticalSection lock(name);
  EXPECT_FALSE(lock.hasMutex());
  const auto lines = scene.messages(4, "Ym::IPCriticalSection::IPCriticalSection");
  ASSERT_EQ(lines.size(), 1u);
  // 1450 is the scene's kMutexError, which shows that the log line carries the error of the
  // refused call.
  EXPECT_EQ(lines[0], "CreateMutex name[ Global\\VEL-LOCK-ABC ] mutex[ 0 ], error[ 1450 ] \n");
  // Without a mutex every take and release is a no-op, in any order.
  lock.unlockMutex();
  lock.lockMutex();
  lock.lockMutex();
  lock.unlockMutex();
  std::thread([&] { IPLockGuard guard(lock); }).join();
}

TEST(IPCriticalSection, AsksForAMutexOfItsOwnerOnly) {
  LocationScene scene;
  const ym::wstring name = uniqueLockName("owner");
  IPCriticalSection lock(name);
  ASSERT_EQ(scene.mutexAccess().size(), 1u);
  EXPECT_EQ(scene.mutexAccess()[0], ym::os::MutexAccess::ownerOnly);
}

}  // namespace
}  // namespace Ym
