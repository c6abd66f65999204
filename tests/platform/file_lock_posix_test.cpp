// Who can reach a mutex on POSIX: the lock of a file, which lies beside it
// and only the folder's owner makes, and the mutexes known by name alone,
// which are each account's own. Other accounts are throwaway ids (no entry
// in the account database) and need root; without it those tests skip.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform_test_support.h"
#include "process_testing.h"

namespace ym::os {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

constexpr int kSkip = 77;
constexpr int kHangSeconds = 20;  // a child that waits this long was hung

// Two account ids of this run's own, far above the ones people get; fixed
// at start, so that forked children agree.
const unsigned kVictimUid = 3000000u + static_cast<unsigned>(::getpid() % 100000) * 2u;
unsigned victimUid() { return kVictimUid; }
unsigned squatterUid() { return kVictimUid + 1u; }

std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t modeOf(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

class FileLockTest : public ::testing::Test {
 protected:
  FileLockTest() { ::chmod(scratch_.path().c_str(), 0755); }
  fs::path folder(const char* name) {
    const fs::path f = scratch_ / name;
    fs::create_directories(f);
    ::chmod(f.c_str(), 0700);
    return f;
  }
  static wstring lockName() { return test::uniqueName("file-lock"); }
  test::ScratchFolder scratch_;
};

TEST_F(FileLockTest, ProcessesOfOneFileShareItsLockWhichStaysBesideItAsTheOwnersAlone) {
  const fs::path file = folder("shared") / "guarded.dat";
  const fs::path object = testing::fileLockObjectPath(file.string());
  auto mine = env().openFileLock(lockName(), test::wide(file), MutexAccess::everyoneWaitsAndReleases);
  ASSERT_NE(mine, nullptr) << env().lastError();
  EXPECT_TRUE(fs::is_regular_file(object));
  EXPECT_EQ(modeOf(object), 0600u);

  // Another name, the same file: on POSIX the file alone says which lock.
  ChildProcess child([&](const std::function<void()>& ready) {
    auto his = env().openFileLock(lockName(), test::wide(file), MutexAccess::everyoneWaitsAndReleases);
    if (!his || his->lock() != WaitResult::signalled) return 1;
    ready();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  ASSERT_TRUE(child.waitUntilReady());
  auto taken = std::async(std::launch::async, [&] {
    const WaitResult r = mine->lock();
    mine->unlock();
    return r;
  });
  EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "the child holds it";
  child.kill();
  ASSERT_EQ(taken.wait_for(std::chrono::seconds(kHangSeconds)), std::future_status::ready);
  EXPECT_EQ(taken.get(), WaitResult::abandoned);
  // Free again, and recursive.
  EXPECT_EQ(mine->lock(), WaitResult::signalled);
  EXPECT_EQ(mine->lock(), WaitResult::signalled);
  EXPECT_TRUE(mine->unlock());
  EXPECT_TRUE(mine->unlock());
  EXPECT_FALSE(mine->unlock());
  mine.reset();
  EXPECT_TRUE(fs::is_regular_file(object)) << "the lock stays for the next process";
}

// A lock file nobody holds any longer (its processes ended, the machine
// restarted) holds whatever they left; the next process starts it afresh.
TEST_F(FileLockTest, ALockFileNobodyHoldsIsStartedAfresh) {
  const fs::path file = folder("stale") / "guarded.dat";
  { std::ofstream(testing::fileLockObjectPath(file.string()), std::ios::binary) << std::string(4096, '\xA5'); }
  ::chmod(testing::fileLockObjectPath(file.string()).c_str(), 0600);
  // A child of its own, so that this process never maps the stale block.
  ChildProcess child([&](const std::function<void()>&) {
    auto m = env().openFileLock(lockName(), test::wide(file), MutexAccess::everyoneWaitsAndReleases);
    if (!m) return 1;
    if (m->lock() != WaitResult::signalled || !m->unlock()) return 2;
    return 0;
  });
  EXPECT_EQ(child.wait(), 0);
}

// Nothing but a plain file of the folder's owner with one name is used:
// whatever else stands under the lock's name is refused at once and left
// as it is.
TEST_F(FileLockTest, WhatIsNotAPlainFileOfTheFoldersOwnerIsRefusedAndLeftAlone) {
  const fs::path elsewhere = scratch_ / "elsewhere.txt";
  struct Case {
    const char* what;
    std::function<void(const fs::path& object)> plant;
    bool needsRoot;
  };
  const Case cases[] = {
      {"a link to a file", [&](const fs::path& o) { fs::create_symlink(elsewhere, o); }, false},
      {"a dangling link", [&](const fs::path& o) { fs::create_symlink(scratch_ / "nothing", o); }, false},
      {"a second name of a file", [&](const fs::path& o) { fs::create_hard_link(elsewhere, o); }, false},
      {"a folder", [&](const fs::path& o) { fs::create_directory(o); }, false},
      {"a pipe", [&](const fs::path& o) { ASSERT_EQ(::mkfifo(o.c_str(), 0600), 0); }, false},
      {"another account's file",
       [&](const fs::path& o) {
         { std::ofstream(o) << "squatted"; }
         ASSERT_EQ(::chown(o.c_str(), squatterUid(), squatterUid()), 0);
       },
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    if (c.needsRoot && ::geteuid() != 0) continue;
    { std::ofstream(elsewhere, std::ios::trunc) << "keep"; }
    const fs::path file = folder(("case" + std::to_string(n++)).c_str()) / "guarded.dat";
    const fs::path object = testing::fileLockObjectPath(file.string());
    c.plant(object);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(env().openFileLock(lockName(), test::wide(file), MutexAccess::everyoneWaitsAndReleases), nullptr)
        << c.what;
    EXPECT_EQ(env().lastError(), kErrorAccessDenied) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
    EXPECT_EQ(fileText(elsewhere), "keep") << c.what;
    EXPECT_FALSE(fs::exists(scratch_ / "nothing")) << c.what;
  }
}

// Root never makes a lock in another account's folder; it uses the
// owner's, and then the two wait for each other's hold.
TEST_F(FileLockTest, RootUsesTheFolderOwnersLockAndEachWaitsForTheOthersHold) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch accounts";
  const fs::path home = folder("owners");
  ASSERT_EQ(::chown(home.c_str(), victimUid(), victimUid()), 0);
  const fs::path file = home / "guarded.dat";
  const fs::path object = testing::fileLockObjectPath(file.string());

  EXPECT_EQ(env().openFileLock(lockName(), test::wide(file), MutexAccess::everyoneWaitsAndReleases), nullptr);
  EXPECT_EQ(env().lastError(), kErrorFileNotFound);
  EXPECT_FALSE(fs::exists(fs::symlink_status(object))) << "root made nothing in the owner's folder";

  // The owner makes it and holds it; root waits.
  ChildProcess owner([&](const std::function<void()>& ready) {
    ::alarm(kHangSeconds);
    if (!testing::becomeAccount(victimUid())) return kSkip;
    auto m = env().openFileLock(lockName(), test::wide(file), MutexAccess::everyoneWaitsAndReleases);
    if (!m) return static_cast<int>(100 + env().lastError() % 100);
    if (m->lock() != WaitResult::signalled) return 1;
    ready();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  ASSERT_TRUE(owner.waitUntilReady()) << "exit " << owner.wait();
  struct stat st;
  ASSERT_EQ(::lstat(object.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, victimUid());
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  auto rootLock = env().openFileLock(lockName(), test::wide(file), MutexAccess::everyoneWaitsAndReleases);
  ASSERT_NE(rootLock, nullptr) << env().lastError();
  auto rootTake = std::async(std::launch::async, [&] {
    const WaitResult r = rootLock->lock();
    rootLock->unlock();
    return r;
  });
  EXPECT_EQ(rootTake.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  owner.kill();
  ASSERT_EQ(rootTake.wait_for(std::chrono::seconds(kHangSeconds)), std::future_status::ready);
  EXPECT_EQ(rootTake.get(), WaitResult::abandoned);

  // Root holds it; the owner waits.
  ASSERT_EQ(rootLock->lock(), WaitResult::signalled);
  int fromOwner[2];
  ASSERT_EQ(::pipe(fromOwner), 0);
  ChildProcess reader([&](const std::function<void()>& ready) {
    ::alarm(kHangSeconds);
    if (!testing::becomeAccount(victimUid())) return kSkip;
    auto m = env().openFileLock(lockName(), test::wide(file), MutexAccess::everyoneWaitsAndReleases);
    if (!m) return 1;
    ready();
    if (m->lock() != WaitResult::signalled) return 2;
    (void)!::write(fromOwner[1], "t", 1);
    m->unlock();
    return 0;
  });
  ::close(fromOwner[1]);
  ASSERT_TRUE(reader.waitUntilReady());
  ::fcntl(fromOwner[0], F_SETFL, O_NONBLOCK);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  char c;
  EXPECT_EQ(::read(fromOwner[0], &c, 1), -1) << "the owner took the lock while root held it";
  EXPECT_TRUE(rootLock->unlock());
  EXPECT_EQ(reader.wait(), 0);
  ::close(fromOwner[0]);
}

// Another account that makes the object of a mutex name before its owner
// and holds it cannot make the owner wait: the owner refuses it at once.
TEST(NamedMutexSquatting, AnObjectAnotherAccountMadeUnderTheOwnersNameIsRefusedAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch accounts";
  const wstring name = test::uniqueName("squatted");
  const std::string object = testing::namedMutexObjectPath(name, victimUid());
  ChildProcess squatter([&](const std::function<void()>& ready) {
    if (!testing::becomeAccount(squatterUid())) return kSkip;
    const int fd = ::open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::ftruncate(fd, 4096) != 0) return 1;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_len = 0;
    if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) return 2;
    ready();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  ASSERT_TRUE(squatter.waitUntilReady()) << "exit " << squatter.wait();
  ChildProcess victim([&](const std::function<void()>&) {
    ::alarm(kHangSeconds);
    if (!testing::becomeAccount(victimUid())) return kSkip;
    const auto start = std::chrono::steady_clock::now();
    if (env().createNamedMutex(name, MutexAccess::ownerOnly)) return 1;
    if (env().lastError() != kErrorAccessDenied) return static_cast<int>(100 + env().lastError() % 100);
    if (env().openNamedMutex(name, MutexRights::synchronize) || env().lastError() != kErrorAccessDenied) return 2;
    return std::chrono::steady_clock::now() - start < std::chrono::seconds(2) ? 0 : 3;
  });
  EXPECT_EQ(victim.wait(), 0);
  squatter.kill();
  squatter.wait();
  ::unlink(object.c_str());
}

}  // namespace
}  // namespace ym::os
