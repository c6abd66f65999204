#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "location_scene.h"
#include "storage/database_location.h"

namespace ymnetflowaction {
namespace {

namespace fs = std::filesystem;
using ymtest::LocationScene;
using ymtest::narrow;
using ymtest::wide;

// A string of one separator, so the expected paths are right on each platform.
const ym::wstring S(1, ym::os::kPathSeparator);

TEST(JoinPath, AnEmptyPartSwallowsTheSecond) {
  struct Case {
    ym::wstring a, b, joined;
  };
  // A separator appears only between two non-empty parts. An empty second part leaves "a" without
  // a trailing separator, while an empty first part gives an empty result and not the relative
  // path "b".
  const Case cases[] = {
      {YM_W("a"), YM_W("b"), YM_W("a") + S + YM_W("b")},
      {YM_W("a"), YM_W(""), YM_W("a")},
      {YM_W(""), YM_W("b"), YM_W("")},
      {YM_W(""), YM_W(""), YM_W("")},
  };
  for (const Case& c : cases) EXPECT_EQ(joinPath(c.a, c.b), c.joined) << narrow(c.a) << "+" << narrow(c.b);
}

TEST(SafePathPart, TakesOneComponentOrNothing) {
  // An empty part passes because having no user id is a valid case, as the layout test shows.
  // Three dots are an ordinary name, unlike one or two.
  const char* safe[] = {"", "user1", "S-1-5-21-1000", "a.b", "...", "x y", "\xC3\xA9t\xC3\xA9", "a\xEF\xBF\xBD"};
  for (const char* part : safe) EXPECT_TRUE(isSafePathPart(part)) << part;
  // These are std::string and not char pointers because of the entry with an embedded zero: the
  // explicit length 3 keeps all of it, where a pointer would end at "a", which is acceptable.
  const std::string unsafe[] = {".", "..", "../x", "a/b", "a\\b", "/abs", "C:", "c:x", std::string("a\0b", 3), "x/..",
                                "a\xFF", "a\xFE"};
  for (const std::string& part : unsafe) EXPECT_FALSE(isSafePathPart(part)) << part;
}

// A folder is named by the id's UTF-16 form: two different ids may share
// it only if ill-formed bytes got in, each turned into U+FFFD.
TEST(ValidUtf8, AcceptsWellFormedTextOnly) {
  // Empty text counts as well formed, in line with isSafePathPart accepting an empty part.
  const char* valid[] = {"", "plain", "\xC3\xA9", "\xE2\x82\xAC", "\xEF\xBF\xBD",
                         "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF", "\xEE\x80\x80"};
  for (const char* text : valid) EXPECT_TRUE(isValidUtf8(text)) << text;
  const char* invalid[] = {
      "a\xFF",         "a\xFE",         "\x80",              // bytes that never start a sequence
      "\xC0\xAF",      "\xE0\x80\xAF",  "\xF0\x80\x80\xAF",  // overlong forms of '/'
      "\xED\xA0\x80",  "\xED\xBF\xBF",                       // encoded surrogates
      "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",                // above U+10FFFF
      "a\xE2\x82",     "\xC3",          "\xF0\x9F\x98",      // cut short
      "\xC3\x28",      "\xE2\x28\xA1",                       // a continuation that is not one
  };
  for (const char* text : invalid) EXPECT_FALSE(isValidUtf8(text)) << text;
}

TEST(DatabasePath, FollowsTheLayoutAndCreatesItsFolders) {
  struct Case {
    std::optional<std::string> seed;
    std::string userId;
    fs::path relative;  // below home
  };
  // A missing piece removes its folder level and leaves no empty one behind. Without a user both
  // "user1" and "netflowaction" go, so the file lies directly in the seed's folder.
  const Case cases[] = {
      {std::string("S1"), "user1", fs::path("Documents") / "S1" / "user1" / "netflowaction" / "netflow.dat"},
      {std::string("S1"), "", fs::path("Documents") / "S1" / "netflow.dat"},  // no user: no user folders
      {std::nullopt, "user1", fs::path("Documents") / "user1" / "netflowaction" / "netflow.dat"},
  };
  for (const Case& c : cases) {
    LocationScene scene;
    scene.seed = c.seed;
    // The call creates the parent folders as a side effect, which the next checks rely on; the
    // database file itself is not created.
    const ym::wstring path = getDatabasePath(c.userId);
    EXPECT_EQ(path, wide(scene.home() / c.relative)) << c.userId;
    EXPECT_TRUE(fs::is_directory(scene.home() / c.relative.parent_path()));
    EXPECT_FALSE(fs::exists(scene.home() / c.relative)) << "the file itself waits for the first open";
  }
}

// The seed is the product's own value: whatever its bytes, it gets a
// folder of its own, and its separators nest folders. A seed that was
// already one plain part keeps the folder it always had.
TEST(SeedFolder, EverySeedThatStaysInsideGetsAFolderOfItsOwn) {
  const bool windows = ym::os::kPathSeparator == '\\';
  struct Case {
    std::string seed;
    fs::path relative;  // below Documents
  };
  const Case cases[] = {
      {"S-1-5-21-1000", "S-1-5-21-1000"},
      {"q8Zy/3kP+Ab=", fs::path("q8Zy") / "3kP+Ab="},
      {"q8Zy\\3kP+Ab=", fs::path("q8Zy") / "3kP+Ab="},
      {"a/b/c", fs::path("a") / "b" / "c"},
      {"ab:cd", windows ? fs::u8path(u8"ab\uF03Acd") : fs::path("ab:cd")},
      {"S\xFF\xFE", fs::u8path(u8"S\uF0FF\uF0FE")},
      {"...", windows ? fs::path() : fs::path("...")},  // on Windows dots alone would vanish
  };
  for (const Case& c : cases) {
    if (c.relative.empty()) continue;
    LocationScene scene;
    scene.seed = c.seed;
    ym::wstring folder;
    ASSERT_TRUE(seedFolderPath(c.seed, folder)) << c.seed;
    EXPECT_EQ(folder, wide(c.relative)) << c.seed;
    const fs::path file = scene.home() / "Documents" / c.relative / "user1" / "netflowaction" / "netflow.dat";
    EXPECT_EQ(getDatabasePath("user1"), wide(file)) << c.seed;
    EXPECT_TRUE(fs::is_directory(file.parent_path())) << c.seed;
  }
}

// Only a seed that would lead out of its folder, or into another's, is
// refused: no folder of it is made.
TEST(SeedFolder, ASeedThatWouldLeaveItsFolderHasNone) {
  const std::string refused[] = {"..",     "../x",  "a/..",      "a/../b", "./a",     "a/./b",  "/abs",
                                 "\\abs",  "a//b",  "a\\\\b",    "a/",     "a\\",     "C:",     "c:x",
                                 "C:\\x",  "z:/x",  "\\\\srv\\share", "//srv/share", std::string("a\0b", 3)};
  for (const std::string& seed : refused) {
    ym::wstring folder = YM_W("left");
    EXPECT_FALSE(seedFolderPath(seed, folder)) << seed;
    // (The base library hands the seed over as a C string: it holds no NUL.)
    if (seed.find('\0') != std::string::npos) continue;
    LocationScene scene;
    scene.seed = seed;
    EXPECT_EQ(getSeedDirectory(), ym::wstring()) << seed;
    for (const auto& entry : fs::recursive_directory_iterator(scene.home())) {
      EXPECT_EQ(entry.path(), scene.home() / "Documents") << seed;
    }
  }
  ym::wstring none = YM_W("left");
  EXPECT_TRUE(seedFolderPath("", none));
  EXPECT_EQ(none, ym::wstring()) << "an empty seed has no level of its own";
}

TEST(DatabasePath, StaleFolderLiesBesideTheDatabaseFolder) {
  LocationScene scene;
  // The name differs from the database folder's only by the final 1. This call creates its folder
  // too.
  EXPECT_EQ(getStaleFolderPath("user1"), wide(scene.seedFolder() / "user1" / "netflowaction1"));
  EXPECT_TRUE(fs::is_directory(scene.seedFolder() / "user1" / "netflowaction1"));
}

TEST(DatabasePath, WithoutTheBaseLibraryNothingIsCreated) {
  LocationScene scene;
  scene.homeAvailable = false;
  EXPECT_EQ(getDocumentsDirectory(), ym::wstring());
  // With no documents folder, the seed and user levels are missing as well, and only the separator
  // and file name remain. joinPath would have returned an empty string for an empty first part, so
  // callers must not take a non-empty path as proof that a folder was found.
  EXPECT_EQ(getDatabasePath("user1"), S + YM_W("netflow.dat"));
  EXPECT_FALSE(fs::exists(scene.home() / "Documents"));
}

TEST(FileSize, IsTheByteCountOrMinusOne) {
  LocationScene scene;
  const fs::path file = scene.home() / "f.bin";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before its size is read.
  std::ofstream(file, std::ios::binary) << "12345";
  EXPECT_EQ(getFileSize(wide(file)), 5);
  // Minus one keeps a missing file apart from an empty one, whose byte count is 0.
  EXPECT_EQ(getFileSize(wide(scene.home() / "missing")), -1);
}

TEST(RemoveFolderFiles, DeletesTheFilesAndTheFolderOnceEmpty) {
  LocationScene scene;
  const fs::path folder = scene.home() / "stale";
  fs::create_directories(folder);
  // The name "other" is there to show that all files go, not just those belonging to a database.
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

// What the Windows backend reports for a junction, played through the seam
// (Wine cannot make one): the folder reported as a link is removed as a
// link and never held or listed; an entry reported as a link is handed to
// the held folder's removal as it is, never walked into.
TEST(RemoveFolderFiles, WhatTheSeamReportsAsALinkIsNeverEntered) {
  struct LinkReporting : ymtest::LocationScene {
    std::vector<ym::wstring> linkedFolders;  // described as links
    std::vector<ym::wstring> removedLinks, heldFolders, removedEntries;
    // Wraps the real held folder: it marks the entry named "junction" as a link, notes each
    // removal, and passes the work on. It keeps a reference to the scene, so the scene must
    // outlive it.
    class ReportingFolder : public ym::os::HeldFolder {
     public:
      ReportingFolder(LinkReporting& scene, std::unique_ptr<ym::os::HeldFolder> held)
          : scene_(scene), held_(std::move(held)) {}
      bool list(const std::function<void(const ym::os::DirEntry&)>& onEntry) override {
        return held_->list([&](const ym::os::DirEntry& entry) {
          // The entry arrives as const, so the link flag is set on a copy.
          ym::os::DirEntry reported = entry;
          if (entry.name == YM_W("junction")) reported.isLink = true;
          onEntry(reported);
        });
      }
      bool removeEntry(ym::wstring_view name) override {
        scene_.removedEntries.emplace_back(name);
        return held_->removeEntry(name);
      }

     private:
      LinkReporting& scene_;
      std::unique_ptr<ym::os::HeldFolder> held_;
    };
    bool describeEntry(ym::wstring_view path, ym::os::DirEntry& out) override {
      if (!target().describeEntry(path, out)) return false;
      // The match is on the exact path, so a folder described with a trailing separator would not
      // be taken for a link.
      for (const auto& linked : linkedFolders) out.isLink = out.isLink || path == linked;
      return true;
    }
    // Only records the call and reports success. The real folder stays, which lets the test check
    // that its contents were not touched.
    bool removeLink(ym::wstring_view path) override {
      removedLinks.emplace_back(path);
      return true;
    }
    std::unique_ptr<ym::os::HeldFolder> holdFolder(ym::wstring_view path) override {
      // Noted before the real call, so an attempt that fails is counted as well.
      heldFolders.emplace_back(path);
      auto held = target().holdFolder(path);
      return held ? std::make_unique<ReportingFolder>(*this, std::move(held)) : nullptr;
    }
  } scene;
  const fs::path stale = scene.home() / "stale";
  fs::create_directories(stale / "junction");
  std::ofstream(stale / "junction" / "marker") << "keep";
  std::ofstream(stale / "file") << "x";

  scene.linkedFolders = {wide(stale)};
  // The path is passed with a trailing separator but listed without one. The expected result
  // therefore also requires the separator to be dropped before the folder is described and
  // removed.
  removeFolderFiles(wide(stale) + S);
  EXPECT_EQ(scene.removedLinks, std::vector<ym::wstring>{wide(stale)});
  EXPECT_TRUE(scene.heldFolders.empty());
  EXPECT_TRUE(fs::exists(stale / "file"));

  // Second round: the same folder now counts as an ordinary one, so it is held and its entries are
  // removed one by one.
  scene.linkedFolders.clear();
  removeFolderFiles(wide(stale));
  EXPECT_EQ(scene.heldFolders, std::vector<ym::wstring>{wide(stale)});
  // A directory listing has no promised order, so the names are sorted before they are compared.
  std::sort(scene.removedEntries.begin(), scene.removedEntries.end());
  EXPECT_EQ(scene.removedEntries, (std::vector<ym::wstring>{YM_W("file"), YM_W("junction")}));
  EXPECT_TRUE(fs::exists(stale / "junction" / "marker")) << "the link's removal never enters it";
  EXPECT_FALSE(fs::exists(stale / "file"));
  EXPECT_TRUE(scene.deleted().empty()) << "every removal goes through the held folder";
}

TEST(RemoveFolderFiles, LeavesAnUnlistableFolderAloneAndRefusesNoFolder) {
  struct Unlistable : ymtest::LocationScene {
    // A null result stands for a folder that cannot be held; the removal must then return quietly
    // and leave the contents in place.
    std::unique_ptr<ym::os::HeldFolder> holdFolder(ym::wstring_view) override { return nullptr; }
  } scene;
  const fs::path folder = scene.home() / "stale";
  fs::create_directories(folder);
  std::ofstream(folder / "file") << "x";
  removeFolderFiles(wide(folder));
  EXPECT_TRUE(fs::exists(folder / "file"));
  EXPECT_TRUE(scene.deleted().empty());
  // An empty path throws, whereas a folder that cannot be held is passed over without an error.
  EXPECT_THROW(removeFolderFiles(ym::wstring()), std::out_of_range);
}

}  // namespace
}  // namespace ymnetflowaction
