// Named objects shared with a second process: this test program started
// once more through env().runProcess, with its part named in a variable.
// Nothing here forks, so it runs on Windows as on POSIX.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform_test_support.h"
#include "ym/platform/process_end.h"

namespace ym::os {
namespace {

constexpr int kRounds = 2000;
const wstring kChildVariable = fromUtf8("YM_PLATFORM_TEST_CHILD");

// Windows keeps mutexes and regions in one namespace: they need two names.
wstring regionName(const wstring& mutexName) { return mutexName + fromUtf8("-region"); }

void countUnderLock(NamedMutex& mutex, SharedRegion& region) {
  auto* counter = static_cast<volatile long*>(region.data());
  for (int i = 0; i < kRounds; ++i) {
    mutex.lock();
    const long seen = *counter;
    std::this_thread::yield();
    *counter = seen + 1;
    mutex.unlock();
  }
}

// Loads the probe module, asks it to report its unload, leaves a second
// thread waiting for ever and ends the process; the probe's unload sets
// the exit code.
int endWithAThreadRunning() {
  const wstring folder = env().moduleDirectoryOf(reinterpret_cast<const void*>(&endWithAThreadRunning));
  const ModuleHandle probe =
      env().loadModule(folder + kPathSeparator + env().moduleFileName(test::kProbeModule));
  auto report = reinterpret_cast<void (*)()>(env().findExport(probe, "ymPlatformProbeReportUnload"));
  if (!report) return 15;
  report();
  std::shared_ptr<Event> never = env().createAutoResetEvent();
  if (!never) return 16;
  env().startDetachedThread([never] {
    for (;;) never->wait(60000);
  });
  std::exit(0);
}

// The child's parts, "count NAME", "hold NAME" or "end NAME"; the exit code
// tells the parent how it went.
int childPart(const std::string& part, const wstring& name) {
  if (part == "end") return endWithAThreadRunning();
  auto mutex = env().openNamedMutex(name, MutexRights::waitAndRelease);
  if (!mutex) return 10;
  if (part == "count") {
    auto region = env().openSharedRegion(regionName(name), sizeof(long));
    if (!region || region->created()) return 11;
    countUnderLock(*mutex, *region);
    return 0;
  }
  if (part == "hold") {
    if (mutex->lock() != WaitResult::signalled) return 12;
    std::_Exit(0);  // ends with the mutex still held
  }
  return 13;
}

// Runs before main: a child plays its part and ends there, so none of the
// tests runs in it.
const bool kPlayedChildPart = [] {
  wstring asked;
  if (!env().variable(kChildVariable, asked)) return false;
  const std::string text = toUtf8(asked);
  const size_t space = text.find(' ');
  if (space == std::string::npos) std::_Exit(14);
  std::_Exit(childPart(text.substr(0, space), fromUtf8(text.substr(space + 1))));
}();

class SelfProcessTest : public ::testing::Test {
 protected:
  ~SelfProcessTest() override {
    test::forgetNamedMutex(name_);
    test::forgetSharedRegion(regionName(name_));
  }
  // This program once more, playing `part`; its exit code.
  int runChild(const char* part) {
    const wstring self = env().moduleDirectoryOf(reinterpret_cast<const void*>(&childPart)) + kPathSeparator +
                         fromUtf8("platform_test");
    EXPECT_TRUE(env().setVariable(kChildVariable, fromUtf8(std::string(part) + " ") + name_));
    int code = -100;
    const bool ran =
        env().runProcess(self, {}, test::wide(scratch_ / "out"), test::wide(scratch_ / "err"), code);
    env().unsetVariable(kChildVariable);
    EXPECT_TRUE(ran) << "error " << env().lastError();
    return code;
  }

  const wstring name_ = test::uniqueName("self");
  test::ScratchFolder scratch_;
};

TEST_F(SelfProcessTest, TwoProcessesShareOneMutexAndOneRegion) {
  auto mutex = env().createNamedMutex(name_, MutexAccess::defaultAccess);
  auto region = env().openSharedRegion(regionName(name_), sizeof(long));
  ASSERT_TRUE(mutex && region);
  ASSERT_TRUE(region->created());
  int childCode = -1;
  std::thread child([&] { childCode = runChild("count"); });
  countUnderLock(*mutex, *region);
  child.join();
  EXPECT_EQ(childCode, 0);
  EXPECT_EQ(*static_cast<long*>(region->data()), 2 * kRounds);
}

TEST_F(SelfProcessTest, AnOwnerThatEndsWithoutReleasingLeavesTheMutexAbandoned) {
  auto mutex = env().createNamedMutex(name_, MutexAccess::defaultAccess);
  ASSERT_TRUE(mutex);
  ASSERT_EQ(runChild("hold"), 0);
  test::expectAbandonedThenOwned(*mutex, name_);
}

TEST_F(SelfProcessTest, TheUnloadAtTheEndKnowsWhetherTheOtherThreadsWereStopped) {
  EXPECT_FALSE(otherThreadsEndedByExit()) << "every thread of this process still runs";
#ifdef _WIN32
  const int expected = 21;  // ExitProcess stops the threads before libraries unload
#else
  const int expected = 20;  // exit() unloads with every thread still running
#endif
  EXPECT_EQ(runChild("end"), expected);
}

}  // namespace
}  // namespace ym::os
