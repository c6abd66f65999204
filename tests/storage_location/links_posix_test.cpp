// The clearing of an oversized store and the emptying of a folder beside
// real links. Wine cannot make links (CreateSymbolicLinkW reports success
// and makes nothing): there the seam case of removeFolderFiles in
// database_path_test.cpp, which plays what the Win32 backend reports for a
// junction, and the backend's own test of which entries are links stand in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "location_scene.h"
#include "storage/database_location.h"
#include "storage/network_action_storage.h"

namespace ymnetflowaction {
namespace {

namespace fs = std::filesystem;
using ymtest::LocationScene;
using ymtest::plantStore;
using ymtest::wide;

const ym::wstring S(1, ym::os::kPathSeparator);
constexpr const char* kStorageFunction = "ymnetflowaction::NetworkActionStorage::NetworkActionStorage";

// A folder "outside" with a marker file and a sub-folder with a marker of
// its own, which nothing done to the user's folders may reach.
struct Outside {
  explicit Outside(const fs::path& where) : folder(where) {
    fs::create_directories(folder / "deeper");
    std::ofstream(folder / "marker") << "keep";
    std::ofstream(folder / "deeper" / "marker") << "keep";
  }
  bool intact() const { return fs::exists(folder / "marker") && fs::exists(folder / "deeper" / "marker"); }
  fs::path folder;
};

void makeLink(const fs::path& target, const fs::path& link) {
  fs::create_directories(link.parent_path());
  if (fs::is_directory(target)) {
    fs::create_directory_symlink(target, link);
  } else {
    fs::create_symlink(target, link);
  }
}

bool entryExists(const fs::path& p) { return fs::exists(fs::symlink_status(p)); }

bool opens(NetworkActionStorage& storage) {
  AppFileModel row{};
  row.app_id = "app";
  return storage.db()->insertAppFileRecord(row);
}

TEST(RemoveFolderFiles, AFolderThatIsALinkGoesAsALink) {
  LocationScene scene;
  const Outside outside(scene.home() / "outside");
  const fs::path stale = scene.home() / "stale";
  makeLink(outside.folder, stale);
  for (const ym::wstring& text : {wide(stale), wide(stale) + S}) {
    removeFolderFiles(text);
    EXPECT_FALSE(entryExists(stale));
    EXPECT_TRUE(outside.intact());
    makeLink(outside.folder, stale);
  }
  EXPECT_TRUE(scene.deleted().empty()) << "nothing is deleted through the link";
}

TEST(RemoveFolderFiles, EntriesThatAreLinksGoAsLinks) {
  LocationScene scene;
  const Outside outside(scene.home() / "outside");
  const fs::path stale = scene.home() / "stale";
  fs::create_directories(stale / "sub");
  std::ofstream(stale / "sub" / "inner") << "x";
  std::ofstream(stale / "netflow.dat") << "x";
  makeLink(outside.folder, stale / "to-folder");
  makeLink(outside.folder / "marker", stale / "to-file");
  makeLink(scene.home() / "gone", stale / "dangling");
  removeFolderFiles(wide(stale));
  EXPECT_TRUE(outside.intact());
  for (const char* name : {"netflow.dat", "to-folder", "to-file", "dangling"}) {
    EXPECT_FALSE(entryExists(stale / name)) << name;
  }
  EXPECT_TRUE(fs::exists(stale / "sub" / "inner")) << "a real sub-folder stays, and keeps the folder";

  fs::remove_all(stale / "sub");
  makeLink(outside.folder, stale / "to-folder");
  removeFolderFiles(wide(stale));
  EXPECT_FALSE(entryExists(stale)) << "with only links and files in it, the folder goes";
  EXPECT_TRUE(outside.intact());
}

// The clearing of an oversized store reaches nothing through a link, wherever
// the link lies: the stale folder, an entry in it, or the database folder.
TEST(NetworkActionStorage, ClearingReachesNothingThroughALink) {
  struct Case {
    const char* what;
    bool staleIsLink;
    bool staleHoldsLinks;
    bool databaseFolderIsLink;
  };
  const Case cases[] = {
      {"stale folder is a link", true, false, false},
      {"stale folder holds links", false, true, false},
      {"database folder is a link", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocationScene scene;
    const Outside outside(scene.home() / "outside");
    const fs::path user = scene.seedFolder() / "user1";
    const fs::path stale = user / "netflowaction1";
    fs::path database = scene.seedFolder() / "user1" / "netflowaction" / "netflow.dat";
    if (c.databaseFolderIsLink) {
      // The oversized store lies behind the link.
      makeLink(outside.folder, user / "netflowaction");
      database = outside.folder / "netflow.dat";
    }
    plantStore(database, 524288001);
    if (c.staleIsLink) makeLink(outside.folder, stale);
    if (c.staleHoldsLinks) {
      fs::create_directories(stale);
      makeLink(outside.folder, stale / "to-folder");
      makeLink(outside.folder / "marker", stale / "to-file");
      std::ofstream(stale / "netflow.dat") << "an older store";
    }
    {
      NetworkActionStorage storage("user1");
      EXPECT_EQ(scene.messages(2, kStorageFunction).size(), 1u) << "the store was cleared";
      EXPECT_TRUE(opens(storage)) << "a fresh database";
    }
    EXPECT_TRUE(outside.intact());
    EXPECT_FALSE(entryExists(stale)) << "the stale folder, or the link in its place, is gone";
    if (c.databaseFolderIsLink) {
      EXPECT_EQ(fs::file_size(database), 524288001u) << "the store behind the link stays where it is";
      EXPECT_TRUE(fs::exists(database.string() + "-wal"));
      EXPECT_FALSE(fs::is_symlink(user / "netflowaction")) << "the fresh database lies in a folder of the user's own";
      EXPECT_TRUE(fs::is_regular_file(user / "netflowaction" / "netflow.dat"));
      const auto errors = scene.messages(4, kStorageFunction);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find("database folder is a link"), std::string::npos) << errors[0];
    } else {
      EXPECT_FALSE(fs::exists(database.string() + "-wal"));
      EXPECT_TRUE(scene.messages(4, kStorageFunction).empty());
    }
  }
}

}  // namespace
}  // namespace ymnetflowaction
