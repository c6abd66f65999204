/*
 * Runs loadYmLibrary against a doctored environment and checks when it loads a module, when it
 * refuses with YM_LOAD_REFUSED, and when it gives null but leaves the status at 0. ScopedEnv puts
 * the test's environment in place for the life of the fixture, so the loader asks it about files
 * and folders. Its list of loads shows whether a refusal came before the module was loaded, which
 * the null result alone could not tell.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ym/platform/env.h"
#include "ym/platform/env_wrapper.h"
#include "ymcore_control.h"
#include "ymcore_exports.h"

namespace {

using ym::os::Env;

// The real OS, except for what a case changes: which files count as
// writable by others (CI runs as root, so no real file can be made so),
// the file a module name maps to, the product folder. Loads are counted.
class LoaderEnv : public ym::os::EnvWrapper {
 public:
  LoaderEnv() : EnvWrapper(ym::os::env()) {}

  bool writableByOthers(ym::wstring_view path) override {
    for (const auto& name : writable) {
      // The length is compared first, since the subtraction would wrap round for a path shorter
      // than the ending.
      if (path.size() >= name.size() && path.substr(path.size() - name.size()) == name) return true;
    }
    return target().writableByOthers(path);
  }
  ym::wstring moduleFileName(ym::wstring_view name) override {
    return mappedFile.empty() ? target().moduleFileName(name) : mappedFile;
  }
  ym::wstring moduleDirectoryOf(const void* address) override {
    return hideProductFolder ? ym::wstring() : target().moduleDirectoryOf(address);
  }
  ym::os::ModuleHandle loadModule(ym::wstring_view path) override {
    // Recorded before the call is passed on, so a load that fails is counted as well.
    loads.emplace_back(path);
    return target().loadModule(path);
  }

  std::vector<ym::wstring> writable;  // file-name endings reported writable
  // Empty means that the real mapping applies.
  ym::wstring mappedFile;
  bool hideProductFolder = false;
  std::vector<ym::wstring> loads;
};

const ym::wchar kProbe[] = YM_W("ymcore_probe.dll");

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ymcore_ctl_reset(); }
  void TearDown() override { ymcore_ctl_reset(); }

  void* load(const ym::wchar* name) {
    // Cleared before each load, so a refusal left from an earlier call cannot pass for this one's
    // answer.
    status_ = 0;
    return loadYmLibrary(name, YM_W(""), 1, &status_);
  }
  static int probeAnswer(void* module) {
    using Answer = int (*)();
    auto answer = reinterpret_cast<Answer>(ym::os::env().findExport(module, "ymcoreProbeAnswer"));
    // -1 tells a missing export from a wrong answer.
    return answer ? answer() : -1;
  }
  // Asks the system environment directly, so the result does not change when a case sets
  // mappedFile.
  ym::wstring probeFile() { return ym::os::systemEnv().moduleFileName(kProbe); }

  // Must stay declared before scoped_, which refers to it. Members go in reverse order, so the
  // replacement ends before the object behind it does.
  LoaderEnv env_;
  ym::os::ScopedEnv scoped_{env_};
  int status_ = 0;
};

TEST_F(LoaderTest, LoadsAModuleFromTheProductFolder) {
  void* module = load(kProbe);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(probeAnswer(module), 42);
  ASSERT_EQ(env_.loads.size(), 1u);
  const ym::wstring& path = env_.loads.front();
  EXPECT_NE(path.find(ym::os::kPathSeparator), ym::wstring::npos) << "loaded by full path";
  // Compared with the platform's own file name, which need not be the name that was asked for.
  EXPECT_EQ(path.substr(path.size() - probeFile().size()), probeFile());
}

TEST_F(LoaderTest, RefusesWhatFailsVerificationWithoutLoadingIt) {
  struct Case {
    const char* why;
    const ym::wchar* name;
    // A plain function pointer, so the lambdas cannot capture anything and get the environment and
    // the file name as arguments.
    void (*arrange)(LoaderEnv&, const ym::wstring& probeFile);
  };
  // The three bad names leave the environment's answers real, so the name itself must be the
  // reason for refusal. The last case marks the module in capitals and asks for it in small
  // letters: the match ignores case.
  const Case cases[] = {
      {"writable by others", kProbe, [](LoaderEnv& e, const ym::wstring& probe) { e.writable.push_back(probe); }},
      {"name climbs out", YM_W("../ymcore_probe.dll"), [](LoaderEnv&, const ym::wstring&) {}},
      {"name has a folder", YM_W("sub\\ymcore_probe.dll"), [](LoaderEnv&, const ym::wstring&) {}},
      {"name has a path", YM_W("/tmp/ymcore_probe.dll"), [](LoaderEnv&, const ym::wstring&) {}},
      {"file outside the folder", kProbe,
       [](LoaderEnv& e, const ym::wstring&) { e.mappedFile = YM_W("../libymcore_probe.so"); }},
      {"product folder unknown", kProbe, [](LoaderEnv& e, const ym::wstring&) { e.hideProductFolder = true; }},
      {"marked refused", kProbe,
       [](LoaderEnv&, const ym::wstring&) { ymcore_ctl_refuse_module("YMCORE_PROBE.DLL", true); }},
  };
  for (const Case& c : cases) {
    // SetUp runs once for the whole table, so each case has to undo what the one before it
    // arranged, in the module and in the environment.
    ymcore_ctl_reset();
    env_.writable.clear();
    env_.mappedFile.clear();
    env_.hideProductFolder = false;
    env_.loads.clear();
    c.arrange(env_, probeFile());
    EXPECT_EQ(load(c.name), nullptr) << c.why;
    // Null alone would not prove a refusal, since a module that is not there gives null too, with
    // status 0.
    EXPECT_EQ(status_, YM_LOAD_REFUSED) << c.why;
    EXPECT_TRUE(env_.loads.empty()) << c.why;
  }
}

TEST_F(LoaderTest, AMissingModuleIsNotLoadedButNotRefused) {
  EXPECT_EQ(load(YM_W("ymcore_no_such_module.dll")), nullptr);
  EXPECT_EQ(status_, 0);
  // The loader finds out that the file is missing before it tries to load anything.
  EXPECT_TRUE(env_.loads.empty());
}

TEST_F(LoaderTest, WithVerificationOffLoadsWhatWouldBeRefused) {
  // The same arrangement is refused in the table above, where verification is on after a reset.
  env_.writable.push_back(probeFile());
  ymcore_ctl_set_verification(false);
  void* module = load(kProbe);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(probeAnswer(module), 42);

  ymcore_ctl_refuse_module("ymcore_probe.dll", true);  // a refusal by name still holds
  // The module is already loaded by now, and the refusal applies all the same.
  EXPECT_EQ(load(kProbe), nullptr);
  EXPECT_EQ(status_, YM_LOAD_REFUSED);
  ymcore_ctl_refuse_module("ymcore_probe.dll", false);
  EXPECT_NE(load(kProbe), nullptr);
}

TEST_F(LoaderTest, NullArgumentsAndSilentModeGiveNothing) {
  EXPECT_EQ(load(nullptr), nullptr);
  EXPECT_EQ(status_, 0);
  ymcore_ctl_refuse_module("ymcore_probe.dll", true);
  EXPECT_EQ(loadYmLibrary(kProbe, nullptr, 0, nullptr), nullptr);  // refused, nowhere to say so
  // Lifts the refusal, so that the null below can only come from silent mode.
  ymcore_ctl_reset();
  ymcore_ctl_set_silent(true);
  EXPECT_EQ(load(kProbe), nullptr);
  EXPECT_EQ(status_, 0);
  EXPECT_TRUE(env_.loads.empty());
}

}  // namespace
