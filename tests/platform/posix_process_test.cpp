// Named objects across processes, and the modes of their objects.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform_test_support.h"
#include "process_testing.h"

namespace ym::os {
namespace {

using testing::ChildProcess;

// Gives each test a name of its own, used for a mutex and a region alike. The destructor also runs
// after a failed assertion, so objects left by a killed child do not outlive the test.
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
  // Reads, yields, then writes back in separate steps, so that the other process gets a chance to
  // run in between. Without exclusion, both could read 5 and both write 6, and the final sum would
  // fall short.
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
    // A region reported as created here would mean that the child got memory of its own instead of
    // the parent's. The value returned becomes the exit code the parent checks.
    if (!hisMutex || !hisRegion || hisRegion->created()) return 1;
    countUnderLock(*hisMutex, *hisRegion);
    return 0;
  });
  ASSERT_TRUE(child.started());
  countUnderLock(*mutex, *region);
  // The child must have ended before the counter is read, as the read below takes no lock. Both
  // sides add 2000, which makes 4000.
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(*static_cast<long*>(region->data()), 2 * kRounds);
}

TEST_F(CrossProcessTest, AKilledOwnerLeavesTheMutexAbandonedAndTakenByTheNextLock) {
  auto mutex = env().createNamedMutex(name_, MutexAccess::defaultAccess);
  ASSERT_TRUE(mutex);
  // Signals ready only once it holds the mutex, then sleeps until killed. Signalling earlier would
  // let the kill arrive before there was a hold to abandon.
  ChildProcess child([&](const std::function<void()>& ready) {
    auto his = env().openNamedMutex(name_, MutexRights::waitAndRelease);
    if (!his || his->lock() != WaitResult::signalled) return 1;
    ready();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  ASSERT_TRUE(child.waitUntilReady());
  child.kill();
  // A death by signal is reported as 128 plus its number, here 128 + 9 = 137, which proves that
  // the child did not leave through its own return of 1.
  EXPECT_EQ(child.wait(), 128 + SIGKILL);

  test::expectAbandonedThenOwned(*mutex, name_);
}

TEST_F(CrossProcessTest, NamedObjectsLiveOnlyWhileSomeoneHoldsThem) {
  {
    auto first = env().openSharedRegion(name_, 64);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->created());
    *static_cast<int*>(first->data()) = 7;
    // A second handle in the same process joins the existing region: it is not reported as created
    // and sees the 7 written through the first.
    auto second = env().openSharedRegion(name_, 64);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->created());
    EXPECT_EQ(*static_cast<int*>(second->data()), 7);
  }
  EXPECT_FALSE(std::filesystem::exists(testing::sharedRegionObjectPath(name_))) << "the last close removes it";

  ChildProcess child([&](const std::function<void()>& ready) {
    auto region = env().openSharedRegion(name_, 64);
    auto mutex = env().createNamedMutex(name_, MutexAccess::defaultAccess);
    // The child dies holding the mutex and with 9 in the region, so a survivor of either would
    // show below as an abandoned lock or a non-zero value.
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
  // This must come before the create below, which would give the open something to find. The error
  // is read straight after, before another call can replace it.
  EXPECT_FALSE(env().openNamedMutex(name_, MutexRights::waitAndRelease));
  EXPECT_EQ(env().lastError(), kErrorFileNotFound);
  auto mutex = env().createNamedMutex(name_, MutexAccess::defaultAccess);
  ASSERT_TRUE(mutex);
  EXPECT_EQ(mutex->lock(), WaitResult::signalled) << "a new mutex, not an abandoned one";
  EXPECT_TRUE(mutex->unlock());
}

// A failed stat yields 07777, which matches none of the modes expected here, so a missing object
// fails the comparison instead of passing unnoticed.
mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// Whoever may open a named object may also rewrite its memory, so every one
// is the owner's alone, whatever access was asked for and whatever the
// umask (which is per process: each mask gets a child of its own).
TEST(NamedObjectModes, EveryNamedObjectIsTheOwnersAloneWhateverTheUmask) {
  const MutexAccess accesses[] = {MutexAccess::defaultAccess, MutexAccess::ownerOnly,
                                  MutexAccess::everyoneWaitsAndReleases};
  // The last mask takes away even the owner's write bit: a file created with 0600 under 0277 ends
  // up as 0400. Passing there needs the mode to be set apart from creation, while mask 0000
  // exposes a creation mode that is too wide.
  for (const mode_t mask : {mode_t(0000), mode_t(0022), mode_t(0077), mode_t(0277)}) {
    // Named in the parent, before the child starts, so that both processes know which objects to
    // make and to inspect.
    const wstring mutexNames[] = {test::uniqueName("mode"), test::uniqueName("mode"), test::uniqueName("mode")};
    const wstring regionName = test::uniqueName("mode");
    ChildProcess child([&](const std::function<void()>& ready) {
      ::umask(mask);
      std::vector<std::unique_ptr<NamedMutex>> mutexes;
      for (int i = 0; i < 3; ++i) {
        mutexes.push_back(env().createNamedMutex(mutexNames[i], accesses[i]));
        // Exit codes 10 to 12 tell which access failed, and 13 stands for the region.
        if (!mutexes.back()) return 10 + i;
      }
      auto region = env().openSharedRegion(regionName, 64);
      if (!region) return 13;
      ready();
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    });
    // The wait in the message runs only when the assertion fails, that is, when the child has not
    // become ready. On success it would block, as a ready child sleeps until killed.
    ASSERT_TRUE(child.waitUntilReady()) << "umask " << std::oct << mask << " exit " << std::dec << child.wait();
    // The modes are read while the child still holds the objects, since the last close may remove
    // them.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(modeOf(testing::namedMutexObjectPath(mutexNames[i])), 0600u)
          << "umask " << std::oct << mask << ", access " << static_cast<int>(accesses[i]);
    }
    EXPECT_EQ(modeOf(testing::sharedRegionObjectPath(regionName)), 0600u) << "umask " << std::oct << mask;
    child.kill();
    child.wait();
    for (const wstring& name : mutexNames) test::forgetNamedMutex(name);
    test::forgetSharedRegion(regionName);
  }
}

// An object left behind wider than that (by an older build, say) is
// narrowed when it is opened again.
TEST(NamedObjectModes, AnObjectLeftBehindWiderIsNarrowed) {
  const wstring name = test::uniqueName("wide");
  const std::string object = testing::sharedRegionObjectPath(name);
  { std::ofstream(object) << std::string(64, '\0'); }
  // Set outright because the stream's file is created through this process's umask, which could
  // already have narrowed it and left nothing to test.
  ASSERT_EQ(::chmod(object.c_str(), 0666), 0);
  auto region = env().openSharedRegion(name, 64);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(modeOf(object), 0600u);
  region.reset();
  test::forgetSharedRegion(name);
}

TEST(FolderModes, CreatedFoldersAreTheOwnersAloneWhateverTheUmask) {
  test::ScratchFolder scratch;
  // A known mode other than 0700, so that the last check can tell whether creating folders below
  // also changed their existing parent.
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  for (const mode_t mask : {mode_t(0000), mode_t(0022)}) {
    // Each mask gets a fresh tree, as folders left from the first round would keep their mode and
    // prove nothing about the second.
    const std::filesystem::path top = scratch / (mask == 0 ? "open" : "usual");
    ChildProcess child([&](const std::function<void()>&) {
      ::umask(mask);
      return env().createDirectories(test::wide(top / "a" / "b")) ? 0 : 1;
    });
    ASSERT_EQ(child.wait(), 0);
    for (const auto& folder : {top, top / "a", top / "a" / "b"}) {
      EXPECT_EQ(modeOf(folder.string()), 0700u) << folder << " under umask " << std::oct << mask;
    }
  }
  EXPECT_EQ(modeOf(scratch.path().string()), 0755u) << "a folder that was there keeps its mode";
}

// Another account's mutex of the same name is another mutex: it neither
// opens the owner's nor waits for the owner's hold.
TEST_F(CrossProcessTest, AnotherAccountsMutexOfTheSameNameIsAnotherOne) {
  // Two children, so that neither inherits the other's handle.
  ChildProcess owner([&](const std::function<void()>& ready) {
    auto mine = env().createNamedMutex(name_, MutexAccess::ownerOnly);
    if (!mine || mine->lock() != WaitResult::signalled) return 1;
    ready();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  ASSERT_TRUE(owner.waitUntilReady());
  ChildProcess other([&](const std::function<void()>&) {
    ::alarm(20);  // a wait for the owner's hold would end here
    if (!testing::becomeAnotherAccount()) return 2;
    // Fails if the open succeeds, and also if it fails for another reason: the owner's mutex has
    // to look absent, not forbidden.
    if (env().openNamedMutex(name_, MutexRights::waitAndRelease) || env().lastError() != kErrorFileNotFound) {
      return 1;
    }
    auto his = env().createNamedMutex(name_, MutexAccess::defaultAccess);
    if (!his || his->lock() != WaitResult::signalled || !his->unlock()) return 3;
    return 0;
  });
  // Code 2 is kept for a failed switch of account, which skips the test; 1 and 3 are real
  // failures, and so is an end by the alarm.
  const int code = other.wait();
  if (code == 2) GTEST_SKIP() << "needs root to switch accounts";
  EXPECT_EQ(code, 0);
}

TEST_F(CrossProcessTest, ProcessesRacingToCreateOneNameShareOneMutex) {
  // Every child creates the name at once and takes the mutex once; a child
  // that formatted a second mutex over the first would let two owners in,
  // which the shared region's owner count shows.
  constexpr int kChildren = 6;
  // The first word counts the processes now inside the lock, the second is a flag that stays set
  // once an overlap was seen. The region is made before the children start, and they use this same
  // mapping.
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
        // Atomic, so that the count stays right even if the mutex fails to exclude: a second owner
        // gets 2 back and sets the flag. A plain increment could lose the very overlap it looks
        // for.
        const long owners = __atomic_add_fetch(&words[0], 1, __ATOMIC_SEQ_CST);
        if (owners != 1) __atomic_store_n(&words[1], 1L, __ATOMIC_SEQ_CST);
        std::this_thread::yield();
        __atomic_sub_fetch(&words[0], 1, __ATOMIC_SEQ_CST);
        m->unlock();
      }
      return 0;
    }));
  }
  // Waits for every child before the flag is read. Code 1 means no mutex was made, 2 that a lock
  // returned something other than signalled.
  for (auto& c : children) EXPECT_EQ(c->wait(), 0);
  EXPECT_EQ(words[1], 0) << "two processes held the mutex at once";
}

}  // namespace
}  // namespace ym::os
