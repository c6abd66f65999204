// getDirSize over real trees: what counts, what adds nothing, and links that
// lead back up the walk.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "appFile/ym_app_file_buz.h"
#include "tree.h"
#include "ym/platform/env_wrapper.h"

namespace aggtest {
namespace {

namespace fs = std::filesystem;
using ymnetflowaction::YmAppFileBuz;

class DirSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("ym-dirsize-" + std::to_string(random()) + "-" + std::to_string(random()));
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Bytes below `folder`; the file count starts at 5 to show that it is added to.
  static std::pair<uint64_t, uint64_t> measure(const fs::path& folder) {
    uint64_t files = 5;
    const uint64_t bytes = YmAppFileBuz::getDirSize(wide(folder), files);
    return {bytes, files - 5};
  }

  fs::path root_;
};

TEST_F(DirSizeTest, EmptyMissingOrPlainFilePathsCountNothing) {
  fs::create_directories(root_ / "empty");
  fs::create_directories(root_ / "nested" / "empty" / "too");
  writeFile(root_ / "plain", 9);
  for (const fs::path& p : {root_ / "empty", root_ / "nested", root_ / "missing", root_ / "plain"}) {
    EXPECT_EQ(measure(p), (std::pair<uint64_t, uint64_t>{0, 0})) << p;
  }
}

TEST_F(DirSizeTest, AFolderOfFoldersHoldsExactlyWhatTheyHold) {
  writeFile(root_ / "a" / "x", 3);
  writeFile(root_ / "a" / "b" / ".hidden", 4);
  writeFile(root_ / "c" / "d" / "e" / "z", 5);
  writeFile(root_ / "c" / "d" / "empty-file", 0);
  fs::create_directories(root_ / "f");
  EXPECT_EQ(measure(root_), (std::pair<uint64_t, uint64_t>{12, 4}));
}

TEST_F(DirSizeTest, AFileOverFourGibibytesCountsInFull) {
  const uint64_t size = (uint64_t{5} << 30) + 7;
  writeFile(root_ / "big" / "sparse.bin", 0);
  fs::resize_file(root_ / "big" / "sparse.bin", size);  // sparse: no blocks written
  writeFile(root_ / "big" / "small", 1);
  EXPECT_EQ(measure(root_ / "big"), (std::pair<uint64_t, uint64_t>{size + 1, 2}));
}

// Refuses every listing after the first `budget`, so that a walk that
// would never end fails the test instead of stalling it.
class ListingBudgetEnv final : public ym::os::EnvWrapper {
 public:
  explicit ListingBudgetEnv(int budget) : EnvWrapper(ym::os::env()), budget_(budget), scoped_(*this) {}
  bool listDirectory(ym::wstring_view folder, const std::function<void(const ym::os::DirEntry&)>& onEntry) override {
    if (budget_-- <= 0) return false;
    return target().listDirectory(folder, onEntry);
  }

 private:
  int budget_;
  ym::os::ScopedEnv scoped_;
};

TEST_F(DirSizeTest, LinksBackUpTheWalkAreNotFollowedAndEveryFileCountsOnce) {
  ListingBudgetEnv budget(100);
  writeFile(root_ / "f0", 5);
  writeFile(root_ / "a" / "f1", 10);
  writeFile(root_ / "a" / "b" / "f2", 1);
  // Two links to an ancestor in one folder: without a stop the walk would
  // fan out twice per level until paths grow too long.
  fs::create_directory_symlink(root_, root_ / "a" / "up");
  fs::create_directory_symlink("..", root_ / "a" / "parent");
  fs::create_directory_symlink(".", root_ / "a" / "b" / "self");
  fs::create_directory_symlink("../..", root_ / "a" / "b" / "top");
  EXPECT_EQ(measure(root_), (std::pair<uint64_t, uint64_t>{16, 3}));
  // Started below: the walk climbs through "top" once, then meets itself.
  EXPECT_EQ(measure(root_ / "a" / "b"), (std::pair<uint64_t, uint64_t>{16, 3}));
}

TEST_F(DirSizeTest, AFolderReachedTwiceThroughALinkCountsTwice) {
  writeFile(root_ / "a" / "f1", 10);
  fs::create_directory_symlink(root_ / "a", root_ / "again");
  fs::create_directory_symlink(root_ / "missing", root_ / "dangling");
  // A dangling link is an entry without the directory attribute: a file of 0 bytes.
  EXPECT_EQ(measure(root_), (std::pair<uint64_t, uint64_t>{20, 3}));
}

}  // namespace
}  // namespace aggtest
