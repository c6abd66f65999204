// getDirSize over real trees: what counts and what adds nothing (links that
// lead back up the walk: dir_size_links_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>

#include "dir_size_fixture.h"

namespace ymtest {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace ymtest
