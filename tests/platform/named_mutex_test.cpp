#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "platform_test_support.h"

namespace ym::os {
namespace {

#ifndef _WIN32
long threadId() { return ::syscall(SYS_gettid); }

// Waits until the thread `tid` of this process sleeps in the kernel.
void waitUntilAsleep(long tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  for (;;) {
    std::ifstream stat(path);
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
// Exact here: a round never starts before the waiter waits.
constexpr int kRounds = 1;
#else
long threadId() { return 0; }
// Windows offers no portable view of another thread's state: give the
// thread time to reach its wait, and more in each further round.
void waitUntilAsleep(long) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
constexpr int kRounds = 3;
#endif

class NamedMutexTest : public ::testing::Test {
 protected:
  ~NamedMutexTest() override { test::forgetNamedMutex(name_); }
  const wstring name_ = test::uniqueName("mutex");
};

TEST_F(NamedMutexTest, OwningThreadTakesItAgainAndReleasesEachLevel) {
  auto mutex = env().createNamedMutex(name_, MutexAccess::defaultAccess);
  ASSERT_TRUE(mutex);
  EXPECT_EQ(mutex->lock(), WaitResult::signalled);
  EXPECT_EQ(mutex->lock(), WaitResult::signalled);
  EXPECT_TRUE(mutex->unlock());
  EXPECT_TRUE(mutex->unlock());
  EXPECT_FALSE(mutex->unlock()) << "a third release has no level left";
}

TEST_F(NamedMutexTest, OnlyTheOwnerReleases) {
  auto mutex = env().createNamedMutex(name_, MutexAccess::defaultAccess);
  ASSERT_TRUE(mutex);
  ASSERT_EQ(mutex->lock(), WaitResult::signalled);
  bool releasedByOther = true;
  std::thread([&] {
    releasedByOther = env().openNamedMutex(name_, MutexRights::waitAndRelease)->unlock();
  }).join();
  EXPECT_FALSE(releasedByOther);
  EXPECT_TRUE(mutex->unlock());
}

// A release goes to the thread already waiting, as a Windows mutex does:
// the releasing thread cannot take it straight back. Without that, a thread
// that locks in a loop starves every other process waiting for the lock.
TEST_F(NamedMutexTest, AReleaseHandsTheMutexToTheThreadWaitingForIt) {
  auto mutex = env().createNamedMutex(name_, MutexAccess::defaultAccess);
  ASSERT_TRUE(mutex);
  // A round whose waiter had not reached its wait yet when the mutex was
  // released shows nothing either way; where that cannot be seen, further
  // rounds give the waiter longer.
  bool handedOver = false;
  for (int round = 0; round < kRounds && !handedOver; ++round) {
    ASSERT_EQ(mutex->lock(), WaitResult::signalled);
    std::atomic<long> waiterId{-1};
    std::atomic<bool> waiterHadIt{false};
    std::thread waiter([&] {
      auto own = env().openNamedMutex(name_, MutexRights::waitAndRelease);
      waiterId = threadId();
      if (own->lock() != WaitResult::signalled) return;
      waiterHadIt = true;
      own->unlock();
    });
    while (waiterId < 0) std::this_thread::yield();
    for (int i = 0; i <= round; ++i) waitUntilAsleep(waiterId);
    EXPECT_TRUE(mutex->unlock());
    EXPECT_EQ(mutex->lock(), WaitResult::signalled);
    handedOver = waiterHadIt;
    EXPECT_TRUE(mutex->unlock());
    waiter.join();
  }
  EXPECT_TRUE(handedOver) << "the releasing thread took the mutex back before the waiting one had it";
}

TEST_F(NamedMutexTest, HandlesOfOneNameExcludeEachOther) {
  auto creator = env().createNamedMutex(name_, MutexAccess::defaultAccess);
  ASSERT_TRUE(creator);
  // An unguarded read-yield-write loses increments as soon as two threads
  // interleave; under the mutex none is lost.
  long counter = 0;
  constexpr int kThreads = 4, kRounds = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto mine = t % 2 ? env().openNamedMutex(name_, MutexRights::waitAndRelease)
                        : env().createNamedMutex(name_, MutexAccess::defaultAccess);
      for (int i = 0; i < kRounds; ++i) {
        mine->lock();
        const long seen = counter;
        std::this_thread::yield();
        counter = seen + 1;
        mine->unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds);
}

// A handle opened for waiting only takes the mutex like any other but cannot
// release it, as a Windows handle without MUTEX_MODIFY_STATE; a handle with
// the right releases the level taken.
TEST_F(NamedMutexTest, AHandleForWaitingOnlyTakesItButCannotReleaseIt) {
  auto full = env().createNamedMutex(name_, MutexAccess::defaultAccess);
  ASSERT_TRUE(full);
  auto waitOnly = env().openNamedMutex(name_, MutexRights::synchronize);
  ASSERT_TRUE(waitOnly);
  EXPECT_EQ(waitOnly->lock(), WaitResult::signalled);
  EXPECT_FALSE(waitOnly->unlock());
  EXPECT_EQ(env().lastError(), kErrorAccessDenied);
  EXPECT_TRUE(full->unlock());
  EXPECT_FALSE(full->unlock()) << "one level was taken, one released";
}

TEST_F(NamedMutexTest, OpeningAMissingNameFailsWithFileNotFound) {
  EXPECT_FALSE(env().openNamedMutex(name_, MutexRights::waitAndRelease));
  EXPECT_EQ(env().lastError(), kErrorFileNotFound);
}

TEST_F(NamedMutexTest, AThreadThatEndsHoldingItLeavesItAbandoned) {
  auto mutex = env().createNamedMutex(name_, MutexAccess::defaultAccess);
  ASSERT_TRUE(mutex);
  std::thread([&] {
    ASSERT_EQ(env().openNamedMutex(name_, MutexRights::waitAndRelease)->lock(), WaitResult::signalled);
  }).join();
  EXPECT_EQ(mutex->lock(), WaitResult::abandoned);
  EXPECT_EQ(mutex->lock(), WaitResult::signalled) << "the abandoned mutex is held, recursively";
  EXPECT_TRUE(mutex->unlock());
  EXPECT_TRUE(mutex->unlock());
  EXPECT_EQ(mutex->lock(), WaitResult::signalled) << "abandonment is reported once";
  EXPECT_TRUE(mutex->unlock());
}

TEST(NamedMutexNames, AnyLengthAndCharacterNamesItsOwnMutex) {
  const wstring base = test::uniqueName("names");
  const wstring names[] = {
      base + YM_W("/with/slashes\\and\\backslashes"),
      base + wstring(2000, YM_W('x')),
      base + YM_W("\u00E9\u4E2D\U0001F600"),
      base + wstring{YM_W('a'), wchar(0xD800)},  // unpaired surrogates differ
      base + wstring{YM_W('a'), wchar(0xD801)},
  };
  // Handles stay open: on Windows a mutex ends with its last handle.
  std::vector<std::unique_ptr<NamedMutex>> held;
  for (const auto& name : names) {
    auto mutex = env().createNamedMutex(name, MutexAccess::defaultAccess);
    ASSERT_TRUE(mutex) << "error " << env().lastError();
    EXPECT_EQ(mutex->lock(), WaitResult::signalled);
    held.push_back(std::move(mutex));
  }
  // Each name was locked once; two names sharing one mutex would show up
  // as a second level to release.
  for (const auto& name : names) {
    auto again = env().openNamedMutex(name, MutexRights::waitAndRelease);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->unlock());
    EXPECT_FALSE(again->unlock()) << "each name has its own mutex, locked once";
    test::forgetNamedMutex(name);
  }
}

}  // namespace
}  // namespace ym::os
