// Owner-only files under an open umask, and bounded reads of what is not a
// file: a FIFO nobody writes, a device that never ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "platform_test_support.h"
#include "ym/platform/bounded_read.h"
#include "ym/platform/owner_only_file.h"

namespace ym::os {
namespace {

namespace fs = std::filesystem;
using test::wide;

unsigned modeOf(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class OpenUmask : public ::testing::Test {
 protected:
  ~OpenUmask() override { ::umask(previous_); }
  mode_t previous_ = ::umask(0);
  test::ScratchFolder scratch_;
};

TEST_F(OpenUmask, FilesAreMadeAndNarrowedToTheOwnerAlone) {
  const fs::path fresh = scratch_ / "fresh";
  ASSERT_TRUE(prepareOwnerOnlyFile(wide(fresh)));
  EXPECT_EQ(modeOf(fresh), 0600u);

  const fs::path loose = scratch_ / "wide-open";
  { std::ofstream(loose) << "x"; }
  ASSERT_EQ(modeOf(loose), 0666u);
  ASSERT_TRUE(prepareOwnerOnlyFile(wide(loose)));
  EXPECT_EQ(modeOf(loose), 0600u);

  const fs::path folders = scratch_ / "a" / "b";
  ASSERT_TRUE(env().createDirectories(wide(folders)));
  EXPECT_EQ(modeOf(scratch_ / "a"), 0700u);
  EXPECT_EQ(modeOf(folders), 0700u);
}

TEST_F(OpenUmask, ALinkIsRefusedAndWhatItLeadsToLeftAlone) {
  const fs::path target = scratch_ / "target";
  { std::ofstream(target) << "x"; }
  ::chmod(target.c_str(), 0644);
  const fs::path link = scratch_ / "link";
  fs::create_symlink(target, link);
  EXPECT_FALSE(prepareOwnerOnlyFile(wide(link)));
  EXPECT_EQ(modeOf(target), 0644u);
}

TEST(OwnedByCallerPosix, AnotherAccountsFolderIsNotOurs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another account";
  test::ScratchFolder scratch;
  const fs::path folder = scratch / "theirs";
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  // Root may do anything there, and still it is not root's.
  EXPECT_FALSE(ownedByCaller(wide(folder)));
}

TEST(BoundedReadPosix, NeverWaitsOnAFifoOrReadsADeviceThatNeverEnds) {
  test::ScratchFolder scratch;
  const fs::path fifo = scratch / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A writer that holds the FIFO open without writing, as a stalled producer.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const char* paths[] = {"/dev/zero", "/dev/null", fifo.c_str()};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    std::string out;
    EXPECT_EQ(readRegularFile(wide(std::string(path)), 1 << 20, out), BoundedRead::notRegular);
    EXPECT_TRUE(out.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  ::close(writer);
  // Nobody at the other end at all: the open does not wait for a writer.
  std::string out;
  EXPECT_EQ(readRegularFile(wide(fifo), 1 << 20, out), BoundedRead::notRegular);
}

}  // namespace
}  // namespace ym::os
