// getDirSize and links: those that lead back up the walk and those that
// reach a folder a second time. Built where a test can make a folder link
// (not under Wine, whose CreateSymbolicLinkW makes nothing).
#include <gtest/gtest.h>

#include <filesystem>

#include "dir_size_fixture.h"

namespace ymtest {
namespace {

namespace fs = std::filesystem;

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
}  // namespace ymtest
