// The two mutexes held while the module is loaded.
#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <string>
#include <vector>

#include "addin/named_mutexes.h"
#include "ym/platform/env_wrapper.h"

using ymnetflowaction::HeldNamedMutexes;

namespace {

// Checks how HeldNamedMutexes obtains its two mutexes when a name exists, is unknown or is denied.
// Each OpenCase feeds an error code to a scripted Env, which answers the opens from it and notes
// the arguments, and the test compares those notes with the case. A last test leaves the script
// out and looks the names up in the real system.
class NoOpMutex : public ym::os::NamedMutex {
 public:
  ym::os::WaitResult lock() override { return ym::os::WaitResult::signalled; }
  bool unlock() override { return true; }
};

// Answers openNamedMutex from a table and records every open and create.
class ScriptedMutexEnv : public ym::os::EnvWrapper {
 public:
  explicit ScriptedMutexEnv(uint32_t openError) : EnvWrapper(ym::os::env()), openError_(openError) {}

  std::unique_ptr<ym::os::NamedMutex> openNamedMutex(ym::wstring_view name, ym::os::MutexRights asked) override {
    opened.push_back(ym::os::toUtf8(name));
    rights.push_back(asked);
    // Zero means the mutex exists. Any other code makes the open fail, and lastError then reports
    // that same code.
    if (openError_ == 0) return std::make_unique<NoOpMutex>();
    return nullptr;
  }
  std::unique_ptr<ym::os::NamedMutex> createNamedMutex(ym::wstring_view name, ym::os::MutexAccess access) override {
    created.push_back(ym::os::toUtf8(name));
    accesses.push_back(access);
    return std::make_unique<NoOpMutex>();
  }
  uint32_t lastError() override { return openError_; }

  std::vector<std::string> opened;
  std::vector<std::string> created;
  std::vector<ym::os::MutexAccess> accesses;
  std::vector<ym::os::MutexRights> rights;

 private:
  uint32_t openError_;
};

// Holding follows from either a successful open or a create, so "Unknown" expects both flags while
// "Exists" expects held alone.
struct OpenCase {
  const char* name;
  uint32_t openError;  // 0: the mutex exists
  bool created;
  bool held;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }


class HeldNamedMutexesTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(HeldNamedMutexesTest, OpensAndCreatesOnlyWhenTheNameIsUnknown) {
  const OpenCase& c = GetParam();
  ScriptedMutexEnv scripted(c.openError);
  // The scripted Env has to be in place before the next line constructs the object under test.
  // Destruction runs in reverse, so the script outlives both.
  ym::os::ScopedEnv scoped(scripted);
  HeldNamedMutexes held;

  // The comparison covers order and number as well: one open per name, moorgate first.
  const std::vector<std::string> both{"moorgate", "ravelin"};
  EXPECT_EQ(scripted.opened, both);
  EXPECT_EQ(scripted.created, c.created ? both : std::vector<std::string>{});
  // Every account may wait on them, nobody may do more.
  for (auto access : scripted.accesses) EXPECT_EQ(access, ym::os::MutexAccess::everyoneWaits);
  // Opened for waiting only: nothing here ever releases them.
  EXPECT_EQ(scripted.rights, std::vector<ym::os::MutexRights>(2, ym::os::MutexRights::synchronize));
  EXPECT_EQ(held.holdsMoorgate(), c.held);
  EXPECT_EQ(held.holdsRavelin(), c.held);
}

// A denied open must not lead to a create: the name is known to exist, so the case expects two
// opens, no creates and nothing held.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, HeldNamedMutexesTest,
    ::testing::Values(OpenCase{"Exists", 0, false, true},
                      OpenCase{"Unknown", ym::os::kErrorFileNotFound, true, true},
                      OpenCase{"AccessDenied", ym::os::kErrorAccessDenied, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeldNamedMutexesSystemTest, TheNamesExistWhileHeld) {
  HeldNamedMutexes held;
  ASSERT_TRUE(held.holdsMoorgate());
  ASSERT_TRUE(held.holdsRavelin());
  // Opening succeeds just for a name that exists, and `held` is still in scope here to keep it so.
  EXPECT_NE(ym::os::env().openNamedMutex(YM_W("moorgate"), ym::os::MutexRights::synchronize), nullptr);
  EXPECT_NE(ym::os::env().openNamedMutex(YM_W("ravelin"), ym::os::MutexRights::synchronize), nullptr);
}

}  // namespace
