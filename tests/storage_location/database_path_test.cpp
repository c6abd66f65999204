#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "location_scene.h"
#include "storage/database_location.h"

namespace ymnetflowaction {
namespace {

namespace fs = std::filesystem;
using loctest::LocationScene;
using loctest::narrow;
using loctest::wide;

const ym::wstring S(1, ym::os::kPathSeparator);

TEST(JoinPath, AnEmptyPartSwallowsTheSecond) {
  struct Case {
    ym::wstring a, b, joined;
  };
  const Case cases[] = {
      {YM_W("a"), YM_W("b"), YM_W("a") + S + YM_W("b")},
      {YM_W("a"), YM_W(""), YM_W("a")},
      {YM_W(""), YM_W("b"), YM_W("")},
      {YM_W(""), YM_W(""), YM_W("")},
  };
  for (const Case& c : cases) EXPECT_EQ(joinPath(c.a, c.b), c.joined) << narrow(c.a) << "+" << narrow(c.b);
}

TEST(SafePathPart, TakesOneComponentOrNothing) {
  const char* safe[] = {"", "user1", "S-1-5-21-1000", "a.b", "...", "x y", "\xC3\xA9t\xC3\xA9"};
  for (const char* part : safe) EXPECT_TRUE(isSafePathPart(part)) << part;
  const std::string unsafe[] = {".", "..", "../x", "a/b", "a\\b", "/abs", "C:", "c:x", std::string("a\0b", 3), "x/.."};
  for (const std::string& part : unsafe) EXPECT_FALSE(isSafePathPart(part)) << part;
}

TEST(DatabasePath, FollowsTheLayoutAndCreatesItsFolders) {
  struct Case {
    std::optional<std::string> seed;
    std::string userId;
    fs::path relative;  // below home
  };
  const Case cases[] = {
      {std::string("S1"), "user1", fs::path("Documents") / "S1" / "user1" / "netflowaction" / "netflow.dat"},
      {std::string("S1"), "", fs::path("Documents") / "S1" / "netflow.dat"},  // no user: no user folders
      {std::nullopt, "user1", fs::path("Documents") / "user1" / "netflowaction" / "netflow.dat"},
  };
  for (const Case& c : cases) {
    LocationScene scene;
    scene.seed = c.seed;
    const ym::wstring path = getDatabasePath(c.userId);
    EXPECT_EQ(path, wide(scene.home() / c.relative)) << c.userId;
    EXPECT_TRUE(fs::is_directory(scene.home() / c.relative.parent_path()));
    EXPECT_FALSE(fs::exists(scene.home() / c.relative)) << "the file itself waits for the first open";
  }
}

TEST(DatabasePath, StaleFolderLiesBesideTheDatabaseFolder) {
  LocationScene scene;
  EXPECT_EQ(getStaleFolderPath("user1"), wide(scene.seedFolder() / "user1" / "netflowaction1"));
  EXPECT_TRUE(fs::is_directory(scene.seedFolder() / "user1" / "netflowaction1"));
}

TEST(DatabasePath, WithoutTheBaseLibraryNothingIsCreated) {
  LocationScene scene;
  scene.homeAvailable = false;
  EXPECT_EQ(getDocumentsDirectory(), ym::wstring());
  EXPECT_EQ(getDatabasePath("user1"), S + YM_W("netflow.dat"));
  EXPECT_FALSE(fs::exists(scene.home() / "Documents"));
}

TEST(FileSize, IsTheByteCountOrMinusOne) {
  LocationScene scene;
  const fs::path file = scene.home() / "f.bin";
  std::ofstream(file, std::ios::binary) << "12345";
  EXPECT_EQ(getFileSize(wide(file)), 5);
  EXPECT_EQ(getFileSize(wide(scene.home() / "missing")), -1);
}

TEST(RemoveFolderFiles, DeletesTheFilesAndTheFolderOnceEmpty) {
  LocationScene scene;
  const fs::path folder = scene.home() / "stale";
  fs::create_directories(folder);
  for (const char* name : {"netflow.dat", "netflow.dat-wal", "netflow.dat-shm", "other"}) {
    std::ofstream(folder / name) << "x";
  }
  removeFolderFiles(wide(folder));
  EXPECT_FALSE(fs::exists(folder));

  // With a trailing separator, and a sub-folder that keeps the folder alive.
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "file") << "x";
  std::ofstream(folder / "sub" / "inner") << "x";
  removeFolderFiles(wide(folder) + S);
  EXPECT_FALSE(fs::exists(folder / "file"));
  EXPECT_TRUE(fs::exists(folder / "sub" / "inner")) << "only the folder's own files go";
}

TEST(RemoveFolderFiles, LeavesAnUnlistableFolderAloneAndRefusesNoFolder) {
  struct Unlistable : loctest::LocationScene {
    bool listDirectory(ym::wstring_view, const std::function<void(const ym::os::DirEntry&)>&) override {
      return false;
    }
  } scene;
  const fs::path folder = scene.home() / "stale";
  fs::create_directories(folder);
  std::ofstream(folder / "file") << "x";
  removeFolderFiles(wide(folder));
  EXPECT_TRUE(fs::exists(folder / "file"));
  EXPECT_TRUE(scene.deleted().empty());
  EXPECT_THROW(removeFolderFiles(ym::wstring()), std::out_of_range);
}

}  // namespace
}  // namespace ymnetflowaction
