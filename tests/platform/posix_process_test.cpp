// Named objects across processes, and the modes of their objects.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "platform_test_support.h"
#include "process_testing.h"

namespace ym::os {
namespace {

using testing::ChildProcess;

class CrossProcessTest : public ::testing::Test {
 protected:
  ~CrossProcessTest() override {
    test::forgetNamedMutex(name_);
    test::forgetSharedRegion(name_);
  }
  const wstring name_ = test::uniqueName("process");
};

TEST_F(CrossProcessTest, TwoProcessesShareOneMutexAndOneRegion) {
  auto mutex = env().createNamedMutex(name_, MutexAccess::defaultAccess);
  auto region = env().openSharedRegion(name_, sizeof(long));
  ASSERT_TRUE(mutex && region);
  EXPECT_TRUE(region->created());
  EXPECT_EQ(*static_cast<long*>(region->data()), 0) << "a new region reads as zero";
  constexpr int kRounds = 2000;
  auto countUnderLock = [](NamedMutex& m, SharedRegion& r) {
    auto* counter = static_cast<volatile long*>(r.data());
    for (int i = 0; i < kRounds; ++i) {
      m.lock();
      const long seen = *counter;
      std::this_thread::yield();
      *counter = seen + 1;
      m.unlock();
    }
  };

  ChildProcess child([&](const std::function<void()>&) {
    auto hisMutex = env().openNamedMutex(name_, MutexRights::waitAndRelease);
    auto hisRegion = env().openSharedRegion(name_, sizeof(long));
    if (!hisMutex || !hisRegion || hisRegion->created()) return 1;
    countUnderLock(*hisMutex, *hisRegion);
    return 0;
  });
  ASSERT_TRUE(child.started());
  countUnderLock(*mutex, *region);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(*static_cast<long*>(region->data()), 2 * kRounds);
}

TEST_F(CrossProcessTest, AKilledOwnerLeavesTheMutexAbandonedAndTakenByTheNextLock) {
  auto mutex = env().createNamedMutex(name_, MutexAccess::defaultAccess);
  ASSERT_TRUE(mutex);
  ChildProcess child([&](const std::function<void()>& ready) {
    auto his = env().openNamedMutex(name_, MutexRights::waitAndRelease);
    if (!his || his->lock() != WaitResult::signalled) return 1;
    ready();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  ASSERT_TRUE(child.waitUntilReady());
  child.kill();
  EXPECT_EQ(child.wait(), 128 + SIGKILL);

  test::expectAbandonedThenOwned(*mutex, name_);
}

TEST_F(CrossProcessTest, NamedObjectsLiveOnlyWhileSomeoneHoldsThem) {
  {
    auto first = env().openSharedRegion(name_, 64);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->created());
    *static_cast<int*>(first->data()) = 7;
    auto second = env().openSharedRegion(name_, 64);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->created());
    EXPECT_EQ(*static_cast<int*>(second->data()), 7);
  }
  EXPECT_FALSE(std::filesystem::exists(testing::sharedRegionObjectPath(name_))) << "the last close removes it";

  ChildProcess child([&](const std::function<void()>& ready) {
    auto region = env().openSharedRegion(name_, 64);
    auto mutex = env().createNamedMutex(name_, MutexAccess::defaultAccess);
    if (!region || !mutex || mutex->lock() != WaitResult::signalled) return 1;
    *static_cast<int*>(region->data()) = 9;
    ready();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  ASSERT_TRUE(child.waitUntilReady());
  child.kill();
  EXPECT_EQ(child.wait(), 128 + SIGKILL);

  // The child was their only holder: both ended with it.
  auto region = env().openSharedRegion(name_, 64);
  ASSERT_TRUE(region);
  EXPECT_TRUE(region->created());
  EXPECT_EQ(*static_cast<int*>(region->data()), 0);
  EXPECT_FALSE(env().openNamedMutex(name_, MutexRights::waitAndRelease));
  EXPECT_EQ(env().lastError(), kErrorFileNotFound);
  auto mutex = env().createNamedMutex(name_, MutexAccess::defaultAccess);
  ASSERT_TRUE(mutex);
  EXPECT_EQ(mutex->lock(), WaitResult::signalled) << "a new mutex, not an abandoned one";
  EXPECT_TRUE(mutex->unlock());
}

TEST_F(CrossProcessTest, MutexObjectModeFollowsTheAccessAskedFor) {
  struct Case {
    MutexAccess access;
    mode_t mode;
  };
  const Case cases[] = {
      {MutexAccess::ownerOnly, 0600},
      {MutexAccess::everyone, 0666},
      {MutexAccess::defaultAccess, 0644},  // 0666 narrowed by the umask below
  };
  const mode_t previousMask = ::umask(022);
  for (const auto& c : cases) {
    const wstring name = test::uniqueName("mode");
    ASSERT_TRUE(env().createNamedMutex(name, c.access));
    struct stat st;
    ASSERT_EQ(::stat(testing::namedMutexObjectPath(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode) << "access " << static_cast<int>(c.access);
    test::forgetNamedMutex(name);
  }
  ::umask(077);
  const wstring name = test::uniqueName("mode");
  ASSERT_TRUE(env().createNamedMutex(name, MutexAccess::everyone));
  struct stat st;
  ASSERT_EQ(::stat(testing::namedMutexObjectPath(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u) << "the umask does not narrow an explicit access";
  test::forgetNamedMutex(name);
  ::umask(previousMask);
}

TEST_F(CrossProcessTest, AnOwnerOnlyMutexIsClosedToOtherAccounts) {
  // Two children, so that neither inherits the other's handle.
  ChildProcess owner([&](const std::function<void()>& ready) {
    auto mine = env().createNamedMutex(name_, MutexAccess::ownerOnly);
    if (!mine) return 1;
    ready();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  ASSERT_TRUE(owner.waitUntilReady());
  ChildProcess other([&](const std::function<void()>&) {
    if (!testing::becomeAnotherAccount()) return 2;
    if (env().openNamedMutex(name_, MutexRights::waitAndRelease) || env().lastError() != kErrorAccessDenied) {
      return 1;
    }
    if (env().createNamedMutex(name_, MutexAccess::defaultAccess) || env().lastError() != kErrorAccessDenied) return 1;
    return 0;
  });
  const int code = other.wait();
  if (code == 2) GTEST_SKIP() << "needs root to switch accounts";
  EXPECT_EQ(code, 0);
}

TEST_F(CrossProcessTest, ProcessesRacingToCreateOneNameShareOneMutex) {
  // Every child creates the name at once and takes the mutex once; a child
  // that formatted a second mutex over the first would let two owners in,
  // which the shared region's owner count shows.
  constexpr int kChildren = 6;
  auto region = env().openSharedRegion(name_, sizeof(long) * 2);
  ASSERT_TRUE(region);
  auto* words = static_cast<volatile long*>(region->data());
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < kChildren; ++i) {
    children.push_back(std::make_unique<ChildProcess>([&](const std::function<void()>&) {
      auto m = env().createNamedMutex(name_, MutexAccess::defaultAccess);
      if (!m) return 1;
      for (int round = 0; round < 200; ++round) {
        if (m->lock() != WaitResult::signalled) return 2;
        const long owners = __atomic_add_fetch(&words[0], 1, __ATOMIC_SEQ_CST);
        if (owners != 1) __atomic_store_n(&words[1], 1L, __ATOMIC_SEQ_CST);
        std::this_thread::yield();
        __atomic_sub_fetch(&words[0], 1, __ATOMIC_SEQ_CST);
        m->unlock();
      }
      return 0;
    }));
  }
  for (auto& c : children) EXPECT_EQ(c->wait(), 0);
  EXPECT_EQ(words[1], 0) << "two processes held the mutex at once";
}

}  // namespace
}  // namespace ym::os
