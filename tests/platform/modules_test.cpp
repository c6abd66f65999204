/*
 * Follows a module from its Windows name to a callable function: locate the program's folder, load
 * the probe from it, find it again by name, resolve an export and call it. The second test covers
 * lookups that must yield null or an empty string.
 */
#include <gtest/gtest.h>

#include "platform_test_support.h"
#include "ym/platform/env.h"

namespace ym::os {
namespace {

// Never called; only its address is used, as a point inside this program whose folder can be
// looked up.
void anchorInThisProgram() {}

TEST(Modules, AModuleIsFoundLoadedAndResolvedByItsWindowsName) {
  // The probe sits beside this program, as siblings sit beside the add-in.
  const wstring folder = env().moduleDirectoryOf(reinterpret_cast<const void*>(&anchorInThisProgram));
  ASSERT_FALSE(folder.empty());
  ASSERT_NE(folder.back(), kPathSeparator);
  // Looking does not load (a repeated run finds the first run's load).
  const ModuleHandle before = env().findLoadedModule(test::kProbeModule);

  // Loading takes the platform's file name, while the lookups before and after use the Windows
  // name unchanged.
  const ModuleHandle loaded =
      env().loadModule(folder + kPathSeparator + env().moduleFileName(test::kProbeModule));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(before == nullptr || before == loaded);
  EXPECT_EQ(env().findLoadedModule(test::kProbeModule), loaded);

  using Probe = int (*)();
  auto probe = reinterpret_cast<Probe>(env().findExport(loaded, "ymPlatformProbe"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe(), 42);
  // The address of probe lies in the loaded module, not in this program, yet both share one
  // folder.
  EXPECT_EQ(env().moduleDirectoryOf(reinterpret_cast<const void*>(probe)), folder);
  EXPECT_EQ(env().findExport(loaded, "noSuchExport"), nullptr);
}

TEST(Modules, MissingModulesAndHandlesGiveNull) {
  EXPECT_EQ(env().findLoadedModule(YM_W("no-such-module.dll")), nullptr);
  EXPECT_EQ(env().loadModule(YM_W("/no/such/folder/module.dll")), nullptr);
  EXPECT_EQ(env().findExport(nullptr, "malloc"), nullptr) << "a null module searches nothing";
  EXPECT_EQ(env().moduleDirectoryOf(nullptr), wstring());
}

}  // namespace
}  // namespace ym::os
