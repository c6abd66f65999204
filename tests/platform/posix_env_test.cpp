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

TEST(PosixModules, WindowsModuleNamesMapToSharedObjects) {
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
  ASSERT_TRUE(env().listDirectory(wide(scratch.path()), [&](const DirEntry& e) { entries.emplace(e.name, e); }));
  EXPECT_TRUE(entries.at(u"linked").isDirectory);
  EXPECT_EQ(entries.at(u"data-link").size, 3u);
  EXPECT_FALSE(entries.at(u"dangling").isDirectory);
  EXPECT_TRUE(env().pathExists(wide(scratch / "dangling"))) << "a dangling link is still an entry";
}

TEST(PosixFiles, WritableByOthersReadsTheModeBits) {
  test::ScratchFolder scratch;
  const fs::path file = scratch / "f";
  { std::ofstream(file) << "x"; }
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
  ~TimeZoneTest() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_ = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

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
    EXPECT_EQ((midnight - bias) % 86400, 0) << tz;
    EXPECT_LE(midnight, now) << tz;
    EXPECT_GT(midnight + 86400, now) << tz;
  }
}

TEST(PosixPlaces, RoamingFolderIsTheConfigFolderAndIsCreated) {
  test::ScratchFolder scratch;
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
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
  EXPECT_EXIT(env().refuseAndExit(u"Error", u"Signature verification failed!\n\nLibrary : ymusers.dll"),
              ::testing::ExitedWithCode(255), "Error: Signature verification failed!\n\nLibrary : ymusers.dll");
}

}  // namespace
}  // namespace ym::os
