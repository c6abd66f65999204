// The two mutexes the module holds while loaded lie, on POSIX, in objects
// that whoever may open them may also overwrite: loaded under an open umask,
// they are still the owner's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "process_testing.h"
#include "ym/platform/env.h"

namespace {

TEST(HeldMutexModes, TheModulesMutexesAreTheOwnersAloneWhateverTheUmask) {
  ::umask(0);  // this test has the process to itself
  ym::os::ModuleHandle module = ym::os::env().loadModule(ym::os::fromUtf8(YM_ADDIN_MODULE_PATH));
  ASSERT_NE(module, nullptr) << YM_ADDIN_MODULE_PATH;
  for (const ym::wchar* name : {YM_W("moorgate"), YM_W("ravelin")}) {
    const std::string object = ym::os::testing::namedMutexObjectPath(name);
    struct stat info {};
    ASSERT_EQ(::stat(object.c_str(), &info), 0) << object;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << ym::os::toUtf8(name);
  }
}

}  // namespace
