// What only the Win32 backend does: module names, the roaming folder, the
// time-zone bias and the refusal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform_test_support.h"

namespace ym::os {
namespace {

namespace fs = std::filesystem;

TEST(Win32Modules, WindowsModuleNamesStayAsTheyAre) {
  for (const wstring name : {YM_W("ymcore.dll"), YM_W("YMAPPS.DLL"), YM_W("module.base"), YM_W("")}) {
    EXPECT_EQ(env().moduleFileName(name), name);
  }
}

TEST(Win32Places, RoamingFolderIsAnExistingFolder) {
  const wstring folder = env().roamingAppDataFolder();
  ASSERT_FALSE(folder.empty()) << "error " << env().lastError();
  EXPECT_TRUE(fs::is_directory(fs::path(folder)));
  EXPECT_NE(folder.back(), kPathSeparator);
}

TEST(Win32Time, BiasAndMidnightAgreeOutsideDaylightSaving) {
  const int32_t bias = env().timeZoneBiasMinutes();
  EXPECT_GE(bias, -14 * 60);
  EXPECT_LE(bias, 12 * 60);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const int64_t midnight = env().localMidnightSeconds();
  EXPECT_LE(midnight, now);
  EXPECT_GT(midnight + 86400 + 3600, now);
  // Local midnight lies on a whole day in local time: UTC = local + bias,
  // give or take the hour daylight saving may add.
  const int64_t rest = ((midnight - bias * 60) % 86400 + 86400) % 86400;
  EXPECT_TRUE(rest == 0 || rest == 86400 - 3600) << rest;
}

TEST(Win32Process, RefusalWritesTitleAndTextThenExitsWithMinusOne) {
  ::_putenv("YM_NO_MESSAGE_BOX=1");  // nobody is there to close a box
  EXPECT_EXIT(env().refuseAndExit(YM_W("Error"), YM_W("Signature verification failed!\n\nLibrary : ymusers.dll")),
              ::testing::ExitedWithCode(-1), "Error: Signature verification failed!\n\nLibrary : ymusers.dll");
}

}  // namespace
}  // namespace ym::os
