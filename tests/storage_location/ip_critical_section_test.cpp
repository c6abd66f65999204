#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <system_error>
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

// Nothing runs as if the lock were held: without a mutex every take fails
// (logged, and raised by lockMutex), and once one can be made the next take
// makes it and holds it.
TEST(IPCriticalSection, ACreationFailureIsLoggedAndEveryTakeFailsUntilAMutexCanBeMade) {
  LocationScene scene;
  scene.failNamedMutex = true;
  const ym::wstring name = YM_W("Global\\VEL-LOCK-ABC");
  IPCriticalSection lock(name);
  EXPECT_FALSE(lock.hasMutex());
  const auto lines = scene.messages(4, "Ym::IPCriticalSection::IPCriticalSection");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "CreateMutex name[ Global\\VEL-LOCK-ABC ] mutex[ 0 ], error[ 1450 ] \n");

  EXPECT_FALSE(lock.takeMutex());
  try {
    lock.lockMutex();
    ADD_FAILURE() << "a take without a mutex went through";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_lock_available);
  }
  bool guarded = true;
  std::thread([&] {
    IPLockGuard guard(lock, std::nothrow);
    guarded = guard.held();
  }).join();
  EXPECT_FALSE(guarded);
  EXPECT_EQ(scene.messages(4, "Ym::IPCriticalSection::lockMutex"),
            std::vector<std::string>(3, "lockMutex name[ Global\\VEL-LOCK-ABC ] not taken, error[ 1450 ] \n"));
  lock.unlockMutex();  // nothing to release: no effect

  scene.failNamedMutex = false;
  const ym::wstring made = uniqueLockName("later");
  IPCriticalSection later(made);
  scene.failNamedMutex = true;
  IPCriticalSection waiting(made);
  EXPECT_FALSE(waiting.hasMutex());
  scene.failNamedMutex = false;
  ASSERT_TRUE(waiting.takeMutex());
  EXPECT_TRUE(waiting.hasMutex());
  // Now held through `waiting`: another thread's take of the same name waits.
  std::atomic<bool> taken{false};
  std::thread other([&] {
    IPLockGuard guard(later);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken.load());
  waiting.unlockMutex();
  other.join();
  EXPECT_TRUE(taken.load());
}

TEST(IPCriticalSection, AsksForAMutexOfItsOwnerOnly) {
  LocationScene scene;
  const ym::wstring name = uniqueLockName("owner");
  IPCriticalSection lock(name);
  ASSERT_EQ(scene.mutexAccess().size(), 1u);
  EXPECT_EQ(scene.mutexAccess()[0], ym::os::MutexAccess::ownerOnly);
  EXPECT_TRUE(scene.lockedFiles().empty());
}

// The lock of a file is the file's, shared with every account that uses
// it, which may wait on it and release it and do nothing more.
TEST(IPCriticalSection, TheLockOfAFileAsksForTheFilesLockThatEveryAccountMayWaitOnAndRelease) {
  LocationScene scene;
  const ym::wstring file = ym::os::fromUtf8((scene.home() / "guarded.dat").u8string());
  IPCriticalSection lock(uniqueLockName("file"), file);
  ASSERT_TRUE(lock.hasMutex());
  EXPECT_EQ(lock.guardedFile(), file);
  EXPECT_EQ(scene.lockedFiles(), std::vector<ym::wstring>{file});
  EXPECT_EQ(scene.mutexAccess(), std::vector<ym::os::MutexAccess>{ym::os::MutexAccess::everyoneWaitsAndReleases});
}

}  // namespace
}  // namespace Ym
