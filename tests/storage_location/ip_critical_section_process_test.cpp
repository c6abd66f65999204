// The lock between processes (POSIX children forked from this program).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "location_scene.h"
#include "process_testing.h"
#include "ymcore/utils/safe_lock_ipc.h"

namespace Ym {
namespace {

namespace fs = std::filesystem;
using ymtest::LocationScene;
using ym::os::testing::ChildProcess;

// Two random numbers keep runs apart, since a named object may outlive the process that made it
// and would otherwise be met again by a later run.
ym::wstring uniqueLockName(const char* what) {
  std::random_device random;
  return ym::os::fromUtf8("Global\\ym-location-proc-" + std::string(what) + "-" + std::to_string(random()) + "-" +
                          std::to_string(random()));
}

// A missing or empty file reads as 0, so a read that falls between another process's truncation
// and its write loses the count visibly.
long readCounter(const fs::path& file) {
  std::ifstream in(file);
  long value = 0;
  in >> value;
  return value;
}

// Read, yield, write: two unguarded processes lose increments.
void bump(const fs::path& file) {
  const long seen = readCounter(file);
  std::this_thread::yield();
  std::ofstream(file, std::ios::trunc) << seen + 1;
}

TEST(IPCriticalSectionProcesses, TwoProcessesTakeTurns) {
  LocationScene scene;
  const ym::wstring name = uniqueLockName("turns");
  const fs::path counter = scene.home() / "counter";
  std::ofstream(counter) << 0;
  constexpr int kRounds = 400;
  // Both processes run this, each opening the mutex by name. The result becomes the child's exit
  // code, which is how a failure there reaches the parent.
  auto work = [&] {
    IPCriticalSection lock(name);
    if (!lock.hasMutex()) return 1;
    for (int i = 0; i < kRounds; ++i) {
      IPLockGuard guard(lock);
      bump(counter);
    }
    return 0;
  };
  // The mutex object exists before either side starts counting.
  IPCriticalSection mine(name);
  ASSERT_TRUE(mine.hasMutex());
  ChildProcess child([&](const std::function<void()>&) { return work(); });
  ASSERT_TRUE(child.started());
  EXPECT_EQ(work(), 0);
  EXPECT_EQ(child.wait(), 0);
  // Two sides with 400 rounds each must give 800; an overlap would leave less.
  EXPECT_EQ(readCounter(counter), 2 * kRounds);
}

TEST(IPCriticalSectionProcesses, AHolderThatIsKilledLeavesTheLockTakeable) {
  LocationScene scene;
  const ym::wstring name = uniqueLockName("killed");
  IPCriticalSection lock(name);
  ASSERT_TRUE(lock.hasMutex());
  ChildProcess child([&](const std::function<void()>& ready) {
    IPCriticalSection held(name);
    held.lockMutex();
    // Signalled only once the lock is held, so the kill cannot arrive too early.
    ready();
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));  // until killed
    return 0;
  });
  ASSERT_TRUE(child.waitUntilReady());
  child.kill();
  // 137, the usual exit code for a process ended by signal 9, SIGKILL.
  EXPECT_EQ(child.wait(), 128 + 9);
  // The take must come back; a hang here would be the failure.
  auto taken = std::async(std::launch::async, [&] {
    lock.lockMutex();
    lock.unlockMutex();
    return true;
  });
  if (taken.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the abandoned lock was never taken";
    // A future from std::async waits for its task when destroyed, so returning normally would hang
    // on the stuck thread.
    std::_Exit(1);
  }
  EXPECT_TRUE(taken.get());
}

TEST(IPCriticalSectionProcesses, TheMutexObjectIsTheOwnersAlone) {
  LocationScene scene;
  const ym::wstring name = uniqueLockName("mode");
  IPCriticalSection lock(name);
  ASSERT_TRUE(lock.hasMutex());
  const auto perms = fs::status(ym::os::testing::namedMutexObjectPath(name)).permissions();
  // That is mode 0600; the mask drops bits outside the permission classes.
  EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace Ym
