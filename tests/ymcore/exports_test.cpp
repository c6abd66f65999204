/*
 * Checks the exported functions for the home folder, the security seed, generated ids, folder
 * creation and shared regions, along with what they answer in silent mode and for null arguments.
 * The ymcore_ctl_ calls change state that belongs to the module and not to a test object, so the
 * fixture resets it before and after each test. Objects handed out by the exports are reference
 * counted, and release returns the count that is left.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "ym/platform/env.h"
#include "ymcore_control.h"
#include "ymcore_exports.h"

namespace {

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { ymcore_ctl_reset(); }
  void TearDown() override { ymcore_ctl_reset(); }
};

std::string home() {
  ym::wchar buffer[260];
  if (!homeDirectory(1, buffer, 260)) return "<none>";
  return ym::os::toUtf8(buffer);
}

TEST_F(ExportsTest, HomeIsWhatWasSetElseTheEnvironmentsHome) {
  // HOME on POSIX, USERPROFILE on Windows, read here through the C runtime.
  const char* environment = std::getenv(ym::os::toUtf8(ym::os::homeVariable()).c_str());
  // Has to stop the test: comparing a std::string with a null pointer below would be undefined.
  ASSERT_NE(environment, nullptr) << ym::os::toUtf8(ym::os::homeVariable());
  EXPECT_EQ(home(), environment);
  // The path goes in as UTF-8, comes out in wide characters and is turned back, so the umlaut
  // exercises both conversions.
  ymcore_ctl_set_home("/home/ümlaut user");
  EXPECT_EQ(home(), "/home/ümlaut user");
  ymcore_ctl_set_home(nullptr);
  EXPECT_EQ(home(), environment);
}

TEST_F(ExportsTest, HomeMustFitTheBuffer) {
  struct Case {
    size_t length;
    int capacity;
    bool fits;
  };
  // The terminator counts: a folder of 259 needs 260 units and fits, one of 260 would need 261 and
  // does not. Capacities of zero and below are refused too.
  const Case cases[] = {{259, 260, true}, {260, 260, false}, {1, 2, true},
                        {1, 1, false},    {5, 0, false},     {5, -1, false}};
  for (const Case& c : cases) {
    const std::string folder(c.length, 'h');
    ymcore_ctl_set_home(folder.c_str());
    // One unit longer than the largest capacity and filled with a marker, so that a write made by
    // a failed call shows up.
    ym::wstring buffer(261, u'#');
    EXPECT_EQ(homeDirectory(1, buffer.data(), c.capacity), c.fits) << c.length << " in " << c.capacity;
    if (c.fits) {
      EXPECT_EQ(ym::os::toUtf8(buffer.c_str()), folder);
    } else {
      EXPECT_EQ(buffer, ym::wstring(261, u'#')) << "a failed call leaves the buffer";
    }
  }
  // The home still set is the last case's five letters, so 260 units are plenty. These calls fail
  // for the null buffer and for the first argument 2, not for lack of room.
  EXPECT_FALSE(homeDirectory(1, nullptr, 260));
  EXPECT_FALSE(homeDirectory(2, ym::wstring(260, u' ').data(), 260));
}

TEST_F(ExportsTest, SeedIsTheDefaultWhatWasSetOrMissing) {
  ASSERT_NE(getSecuritySeed(), nullptr);
  EXPECT_STREQ(getSecuritySeed(), YMCORE_DEFAULT_SEED);
  // Kept across the change below: a new seed must not overwrite the text that callers already
  // hold.
  const char* before = getSecuritySeed();
  ymcore_ctl_set_seed("S-1-5-21-42");
  EXPECT_STREQ(getSecuritySeed(), "S-1-5-21-42");
  EXPECT_STREQ(before, YMCORE_DEFAULT_SEED) << "an earlier answer stays valid";
  // Null means that there is no seed at all, unlike the home folder, where null brings the default
  // back. Only the reset restores the default seed.
  ymcore_ctl_set_seed(nullptr);
  EXPECT_EQ(getSecuritySeed(), nullptr);
  ymcore_ctl_reset();
  EXPECT_STREQ(getSecuritySeed(), YMCORE_DEFAULT_SEED);
}

TEST_F(ExportsTest, UuidsAreCountedRandomTextsOfTheUsualForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    Ym::Buffer* uuid = generateUuid();
    ASSERT_NE(uuid, nullptr);
    uuid->addRef();
    const std::string text(uuid->data(), uuid->size());
    // One addRef and one release leave 1, so the buffer arrived with a count of 1.
    EXPECT_EQ(uuid->release(), 1);
    ASSERT_EQ(text.size(), 36u);
    for (size_t at = 0; at < text.size(); ++at) {
      // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 13, 18 and 23, and 36 characters
      // in all.
      if (at == 8 || at == 13 || at == 18 || at == 23) {
        EXPECT_EQ(text[at], '-') << text;
      } else {
        EXPECT_NE(std::string("0123456789abcdef").find(text[at]), std::string::npos) << text;
      }
    }
    // Position 14 opens the third group and holds the version, 4 for random ids. Position 19 opens
    // the fourth, where the two fixed variant bits leave only 8, 9, a or b.
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST_F(ExportsTest, CreatesTheWholeFolderChain) {
  Ym::Buffer* uuid = generateUuid();
  ASSERT_NE(uuid, nullptr);
  // A fresh id in the name means that no part of the chain exists yet, so all four levels have to
  // be created.
  const auto root = std::filesystem::temp_directory_path() / ("ymcore-dirs-" + std::string(uuid->data(), uuid->size()));
  uuid->release();
  const auto leaf = root / "Documents" / "S-1-5-21-1000" / "user";
  createDirectories(ym::os::fromUtf8(leaf.u8string()).c_str());
  EXPECT_TRUE(std::filesystem::is_directory(leaf));
  createDirectories(ym::os::fromUtf8(leaf.u8string()).c_str());  // already there: nothing happens
  EXPECT_TRUE(std::filesystem::is_directory(leaf));
  std::filesystem::remove_all(root);
  // Nothing to compare here: the calls only have to return.
  createDirectories(nullptr);
  createDirectories(YM_W(""));
}

TEST_F(ExportsTest, SharedMemoryIsACountedRegion) {
  Ym::SharedMemory* memory = openSharedMemory(YM_W("Global\\ymcore-test-region-" YMCORE_TEST_TAG), 65536);
  ASSERT_NE(memory, nullptr);
  memory->addRef();
  memory->addRef();
  EXPECT_EQ(memory->release(), 2);
  EXPECT_EQ(memory->release(), 1);
  EXPECT_EQ(openSharedMemory(nullptr, 65536), nullptr);
  EXPECT_EQ(openSharedMemory(YM_W("Global\\ymcore-test-region-" YMCORE_TEST_TAG), 0), nullptr);
}

TEST_F(ExportsTest, SilentModeAnswersNothing) {
  // Emptied first, so that the empty log checked below proves that the silent writeLog was
  // dropped.
  ymcore_ctl_clear_log();
  ymcore_ctl_set_silent(true);
  ym::wchar buffer[260];
  writeLog(2, "a.cpp", 1, "f", "hidden \n", 8);
  EXPECT_EQ(createTaskQueue(1), nullptr);
  int status = 0;
  EXPECT_EQ(loadYmLibrary(YM_W("ymcore_probe.dll"), YM_W(""), 1, &status), nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(homeDirectory(1, buffer, 260));
  EXPECT_EQ(getSecuritySeed(), nullptr);
  EXPECT_EQ(openSharedMemory(YM_W("Global\\ymcore-test-region-" YMCORE_TEST_TAG), 65536), nullptr);
  EXPECT_EQ(mmkvWithID("com.tarnwick.netflow", 2, "", YM_W("")), nullptr);
  EXPECT_EQ(generateUuid(), nullptr);
  EXPECT_STREQ(ymcore_ctl_recent_log(), "");

  ymcore_ctl_set_silent(false);
  EXPECT_NE(getSecuritySeed(), nullptr);
}

TEST_F(ExportsTest, NullArgumentsNeverCrash) {
  // The length 12345 comes with a null message and must not be believed; the record ends up with
  // an empty message.
  writeLog(2, nullptr, 0, nullptr, nullptr, 12345);
  ymcore_ctl_set_home(nullptr);
  ymcore_ctl_refuse_module(nullptr, true);
  EXPECT_TRUE(ymcore_ctl_set_log_file(nullptr));
  EXPECT_FALSE(ymcore_ctl_clear_store(nullptr, nullptr));
  EXPECT_EQ(mmkvWithID("", 2, nullptr, nullptr), nullptr);
  // Searched for and not compared whole, because this test does not clear the log first.
  EXPECT_NE(std::string(ymcore_ctl_recent_log()).find("2\t:0\t\t\n"), std::string::npos);
}

}  // namespace
