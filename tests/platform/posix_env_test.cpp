// What only the POSIX backend does: module names, links, modes, time zones,
// the account's folders and the refusal line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "platform_test_support.h"

namespace ym::os {
namespace {

namespace fs = std::filesystem;
using test::wide;

// Checks env() against real files, links, environment variables and the clock. The file tests
// build their entries in a ScratchFolder; LinksTest adds a tree of links whose targets must
// survive each removal. TimeZoneTest and the roaming-folder test change the environment, which
// later tests in the process share, so they put the old values back. The refusal ends its process
// and therefore runs as a death test.
TEST(PosixModules, WindowsModuleNamesMapToSharedObjects) {
  // The suffix counts in either case but must end the name, and "lib" goes before the last path
  // component: dir/ymusers.Dll gives dir/libymusers.so. The base keeps its case, and notes.dll.txt
  // comes back unchanged.
  const std::pair<wstring, wstring> cases[] = {
      {u"ymcore.dll", u"libymcore.so"},
      {u"YMAPPS.DLL", u"libYMAPPS.so"},
      {u"module.base", u"module.base"},
      {u"notes.dll.txt", u"notes.dll.txt"},
      {u"dir/ymusers.Dll", u"dir/libymusers.so"},
      {u"", u""},
  };
  for (const auto& [windows, posix] : cases) EXPECT_EQ(env().moduleFileName(windows), posix);
}

TEST(PosixFiles, FolderIdentityAndListingFollowLinks) {
  test::ScratchFolder scratch;
  fs::create_directory(scratch / "real");
  { std::ofstream(scratch / "real" / "data") << "123"; }
  fs::create_directory_symlink(scratch / "real", scratch / "linked");
  fs::create_symlink(scratch / "real" / "data", scratch / "data-link");
  fs::create_symlink(scratch / "gone", scratch / "dangling");

  FolderIdentity real, linked;
  ASSERT_TRUE(env().folderIdentity(wide(scratch / "real"), real));
  ASSERT_TRUE(env().folderIdentity(wide(scratch / "linked"), linked));
  EXPECT_EQ(real, linked);

  std::map<wstring, DirEntry> entries;
  // Entries are copied out during the listing and looked up by name afterwards; at() throws if a
  // name was not listed.
  ASSERT_TRUE(env().listDirectory(wide(scratch.path()), [&](const DirEntry& e) { entries.emplace(e.name, e); }));
  EXPECT_TRUE(entries.at(u"linked").isDirectory);
  // The 3 bytes are those of real/data. A link's own size would be the length of its target path.
  EXPECT_EQ(entries.at(u"data-link").size, 3u);
  EXPECT_FALSE(entries.at(u"dangling").isDirectory);
  EXPECT_TRUE(env().pathExists(wide(scratch / "dangling"))) << "a dangling link is still an entry";
  // isLink tells of the entry itself, while isDirectory and size tell of its target, so "linked"
  // is both a link and a folder.
  for (const char16_t* name : {u"linked", u"data-link", u"dangling"}) EXPECT_TRUE(entries.at(name).isLink);
  EXPECT_FALSE(entries.at(u"real").isLink);
}

// A folder of links to what lies outside it: a marker file and a folder
// with a marker of its own, and one link that leads nowhere.
class LinksTest : public ::testing::Test {
 protected:
  LinksTest() {
    fs::create_directories(scratch_ / "outside" / "deeper");
    { std::ofstream(scratch_ / "outside" / "marker") << "keep"; }
    { std::ofstream(scratch_ / "outside" / "deeper" / "marker") << "keep"; }
    fs::create_directory(scratch_ / "folder");
    fs::create_directory_symlink(scratch_ / "outside", scratch_ / "folder" / "to-folder");
    fs::create_symlink(scratch_ / "outside" / "marker", scratch_ / "folder" / "to-file");
    fs::create_symlink(scratch_ / "gone", scratch_ / "folder" / "dangling");
    fs::create_directory_symlink(scratch_ / "outside", scratch_ / "linked-folder");
  }
  // Looks at the targets by their direct paths. The deeper marker would show a removal that went
  // through a link and on into subfolders.
  void expectOutsideIntact() {
    EXPECT_TRUE(fs::exists(scratch_ / "outside" / "marker"));
    EXPECT_TRUE(fs::exists(scratch_ / "outside" / "deeper" / "marker"));
  }
  test::ScratchFolder scratch_;
};

TEST_F(LinksTest, AnEntryThatIsALinkIsDescribedAsOne) {
  const std::pair<const char*, bool> cases[] = {{"to-folder", true}, {"to-file", false}, {"dangling", false}};
  for (const auto& [name, folder] : cases) {
    DirEntry entry{};
    ASSERT_TRUE(env().describeEntry(wide(scratch_ / "folder" / name), entry)) << name;
    EXPECT_TRUE(entry.isLink) << name;
    EXPECT_EQ(entry.isDirectory, folder) << name;
  }
  DirEntry linked{};
  // POSIX path lookup follows a link that has a slash after it, so a plain lstat of this path
  // would describe the outside folder.
  ASSERT_TRUE(env().describeEntry(wide(scratch_ / "linked-folder") + u"/", linked));
  EXPECT_TRUE(linked.isLink) << "a trailing separator does not lead through the link";
}

TEST_F(LinksTest, RemovingALinkLeavesWhatItLeadsTo) {
  for (const char* name : {"to-folder", "to-file", "dangling"}) {
    EXPECT_TRUE(env().removeLink(wide(scratch_ / "folder" / name))) << name;
    // symlink_status does not follow the link. A plain exists() would be false for "dangling" even
    // if its link were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch_ / "folder" / name))) << name;
  }
  EXPECT_TRUE(env().removeLink(wide(scratch_ / "linked-folder") + u"/"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(scratch_ / "linked-folder")));
  expectOutsideIntact();
}

TEST_F(LinksTest, ALinkIsNeverHeldAsAFolder) {
  // Each path leads to a real folder and must still be refused: listing or removing through such a
  // handle would act on the outside folder.
  for (const wstring& path : {wide(scratch_ / "linked-folder"), wide(scratch_ / "linked-folder") + u"/",
                              wide(scratch_ / "folder" / "to-folder")}) {
    EXPECT_EQ(env().holdFolder(path), nullptr) << toUtf8(path);
  }
}

TEST_F(LinksTest, AHeldFolderRemovesItsLinksAsLinks) {
  auto held = env().holdFolder(wide(scratch_ / "folder"));
  ASSERT_NE(held, nullptr);
  std::map<wstring, DirEntry> entries;
  ASSERT_TRUE(held->list([&](const DirEntry& e) { entries.emplace(e.name, e); }));
  for (const char16_t* name : {u"to-folder", u"to-file", u"dangling"}) {
    EXPECT_TRUE(entries.at(name).isLink);
    EXPECT_TRUE(held->removeEntry(name));
  }
  expectOutsideIntact();
  EXPECT_TRUE(fs::is_empty(scratch_ / "folder"));
}

TEST_F(LinksTest, AHeldFolderStaysTheSameWhenItsPathIsTurnedIntoALink) {
  fs::create_directory(scratch_ / "moving");
  { std::ofstream(scratch_ / "moving" / "marker") << "ours"; }
  auto held = env().holdFolder(wide(scratch_ / "moving"));
  ASSERT_NE(held, nullptr);
  fs::rename(scratch_ / "moving", scratch_ / "moved");
  fs::create_directory_symlink(scratch_ / "outside", scratch_ / "moving");
  // Both folders have a "marker". A lookup by the old path would now delete outside/marker; a
  // handle bound to the folder itself deletes moved/marker.
  EXPECT_TRUE(held->removeEntry(u"marker"));
  expectOutsideIntact();
  EXPECT_FALSE(fs::exists(scratch_ / "moved" / "marker"));
}

TEST(PosixFiles, AStoredNameMatchesTheExactEntryFirst) {
  test::ScratchFolder scratch;
  // These are two entries only on a case-sensitive file system, where each spelling must give its
  // own entry and not its neighbour.
  fs::create_directory(scratch / "Alice");
  fs::create_directory(scratch / "alice");
  wstring stored;
  ASSERT_TRUE(env().storedName(wide(scratch / "alice"), stored));
  EXPECT_EQ(stored, u"alice");
  ASSERT_TRUE(env().storedName(wide(scratch / "Alice") + u"/", stored));
  EXPECT_EQ(stored, u"Alice");
  fs::create_symlink(scratch / "Alice", scratch / "other");
  ASSERT_TRUE(env().storedName(wide(scratch / "other"), stored));
  EXPECT_EQ(stored, u"other") << "a link is an entry of its own, not the one it leads to";
}

TEST(PosixFiles, WritableByOthersReadsTheModeBits) {
  test::ScratchFolder scratch;
  const fs::path file = scratch / "f";
  { std::ofstream(file) << "x"; }
  // Write permission for the group (0664) or for the rest (0646) counts; the owner's own write bit
  // and read bits for others do not.
  const std::pair<mode_t, bool> cases[] = {{0600, false}, {0644, false}, {0664, true}, {0646, true}};
  for (const auto& [mode, expected] : cases) {
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    EXPECT_EQ(env().writableByOthers(wide(file)), expected) << std::oct << mode;
  }
}

class TimeZoneTest : public ::testing::Test {
 protected:
  void useZone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // tzset() has to follow the restored variable, or the C library could go on using the last zone
  // tested.
  ~TimeZoneTest() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Runs before the test body changes TZ. The text is copied because setenv may invalidate
  // getenv's pointer, and nullopt keeps "was not set" apart from a set value.
  std::optional<std::string> saved_ = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

// The offset in a POSIX TZ string is what local time needs added to reach UTC, the same sign as
// the bias: EST5 gives 5 * 60 = 300, and -5:30 gives -(5 * 60 + 30) = -330.
TEST_F(TimeZoneTest, BiasIsTheStandardTimeOffsetWestOfUtc) {
  // Daylight saving is left out at every time of year, as Windows' Bias
  // leaves it to DaylightBias.
  const std::pair<const char*, int32_t> cases[] = {
      {"UTC0", 0},
      {"CET-1CEST,M3.5.0,M10.5.0/3", -60},
      {"EST5EDT,M3.2.0,M11.1.0", 300},
      {"<+0530>-5:30", -330},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", -720},
  };
  // The daylight rules come from both hemispheres, so on whatever day this runs at least one zone
  // is on daylight time and would be 60 minutes off if that were counted.
  for (const auto& [tz, bias] : cases) {
    useZone(tz);
    EXPECT_EQ(env().timeZoneBiasMinutes(), bias) << tz;
  }
}

TEST_F(TimeZoneTest, LocalMidnightIsTodaysStartInLocalTime) {
  const std::pair<const char*, int64_t> cases[] = {{"UTC0", 0}, {"<+0530>-5:30", -330 * 60}, {"<-03>3", 180 * 60}};
  for (const auto& [tz, bias] : cases) {
    useZone(tz);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const int64_t midnight = env().localMidnightSeconds();
    // Here the bias is in seconds. At +05:30 local midnight is 18:30 UTC, 66600 seconds into the
    // day, and 66600 + 19800 = 86400, a whole day.
    EXPECT_EQ((midnight - bias) % 86400, 0) << tz;
    EXPECT_LE(midnight, now) << tz;
    EXPECT_GT(midnight + 86400, now) << tz;
  }
}

TEST(PosixPlaces, RoamingFolderIsTheConfigFolderAndIsCreated) {
  test::ScratchFolder scratch;
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  // Copied before setenv can invalidate the pointer; later savedXdg is only tested for null, to
  // choose between restoring and unsetting.
  const std::string saved = savedXdg ? savedXdg : "";
  const fs::path config = scratch / "config" / "deeper";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(env().roamingAppDataFolder(), wide(config));
  EXPECT_TRUE(fs::is_directory(config));

  const char* savedHome = std::getenv("HOME");
  const std::string home = savedHome ? savedHome : "";
  ::setenv("XDG_CONFIG_HOME", "", 1);
  ::setenv("HOME", scratch.path().c_str(), 1);
  EXPECT_EQ(env().roamingAppDataFolder(), wide(scratch / ".config"));
  EXPECT_TRUE(fs::is_directory(scratch / ".config"));

  savedXdg ? ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
  savedHome ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

TEST(PosixProcess, RefusalWritesTitleAndTextThenExitsWithMinusOne) {
  // An exit status keeps the low eight bits, so -1 arrives as 255. The pattern is matched against
  // what the child wrote to stderr.
  EXPECT_EXIT(env().refuseAndExit(u"Error", u"Signature verification failed!\n\nLibrary : ymusers.dll"),
              ::testing::ExitedWithCode(255), "Error: Signature verification failed!\n\nLibrary : ymusers.dll");
}

}  // namespace
}  // namespace ym::os
