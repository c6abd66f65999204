// One failing OS call at a time, walked through the open sequence of a
// user's database, its discard, the clearing of an oversized store and the
// application-file pass. Whatever fails, nothing crashes, nothing but the
// mapping layer's error leaves an operation, and a transient failure never
// costs a stored row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include "rel_scene.h"
#include "appFile/app_file_pass.h"
#include "addin/facade_factory.h"
#include "fault_env.h"
#include "query/ym_app_netflow_action.h"
#include "rel_support.h"
#include "storage/network_action_storage.h"
#include "ym/clock.h"
#include "ymapps_control.h"
#include "ymcore_control.h"
#include "ymusers_control.h"

namespace {

using ymtest::FaultEnv;
using ymtest::Mode;
using ymnetflowaction::NetworkActionStorage;

constexpr size_t kKeptRows = 5;
// A walk that has not ended after this many steps is itself a fault.
constexpr uint64_t kMaxSteps = 400;

std::string describe(const FaultEnv& env) {
  std::string text;
  for (const std::string& call : env.failedCalls()) text += call + " ";
  return text;
}

class OpenSequenceFaults : public SignedInRelScene, public ::testing::WithParamInterface<Mode> {
 protected:
  void storeKeptRows() {
    NetworkActionStorage storage(ymtest::kUser);
    storage.db()->insertNetflows(ymtest::flowRows("kept", kKeptRows, ym::nowMs()));
  }

  int64_t keptRows() const { return ymtest::RawView(dbFile_).count("netflow_action_note", "appid = 'kept'"); }

  // One session of the add-in's side: open, read, write. The mapping
  // layer's error is the only thing allowed out.
  // `checkKept`: the kept rows are there in full or not seen at all.
  static void session(bool checkKept = true) {
    try {
      NetworkActionStorage storage(ymtest::kUser);
      const auto rows = storage.db()->selectNetflows("kept", 0, UINT64_MAX);
      if (checkKept && !rows.empty()) {
        EXPECT_EQ(rows.size(), kKeptRows);
      }
      storage.db()->insertNetflows(ymtest::flowRows("walk", 1, ym::nowMs()));
    } catch (const std::system_error&) {
      // a passing failure reaches the caller; the next session tries again
    }
  }
};

TEST_P(OpenSequenceFaults, NoCallOfTheOpenSequenceCostsARow) {
  storeKeptRows();
  uint64_t steps = 0;
  for (uint64_t n = 1; n <= kMaxSteps; ++n, ++steps) {
    bool fired = false;
    std::string failed;
    {
      FaultEnv env(ymtest::kAllOps);
      env.arm(n, GetParam());
      session();
      fired = env.failures() > 0;
      failed = describe(env);
    }
    if (!fired) break;
    ASSERT_EQ(keptRows(), static_cast<int64_t>(kKeptRows)) << "step " << n << " after failing " << failed;
    ASSERT_FALSE(std::filesystem::exists(dbFile_.string() + ".discard-")) << failed;
  }
  EXPECT_GT(steps, 10u);  // the walk visited the sequence, not nothing
  EXPECT_LT(steps, kMaxSteps);
  // And the database still works for the next session.
  session();
  EXPECT_EQ(keptRows(), static_cast<int64_t>(kKeptRows));
}

INSTANTIATE_TEST_SUITE_P(Modes, OpenSequenceFaults, ::testing::Values(Mode::transient, Mode::persistent),
                         [](const auto& info) {
                           return std::string(info.param == Mode::transient ? "Transient" : "Persistent");
                         });

// ---- named failures and their log lines ----------------------------------------

class NamedFaults : public OpenSequenceFaults {};

// No operation runs without the lock: while it cannot be made every
// operation fails (logged and raised) and touches nothing; once it can, the
// same database object makes it and serves.
TEST_F(NamedFaults, ALockThatCannotBeMadeIsLoggedAndNothingRunsWithoutIt) {
  storeKeptRows();
  ymcore_ctl_clear_log();
  {
    FaultEnv env(ymtest::kCreateNamedMutex);
    env.arm(1, Mode::persistent);
    NetworkActionStorage storage(ymtest::kUser);
    auto raises = [](const std::function<void()>& operation) {
      try {
        operation();
      } catch (const std::system_error& e) {
        return e.code() == std::errc::no_lock_available;
      }
      return false;
    };
    EXPECT_TRUE(raises([&] { storage.db()->selectNetflows("kept", 0, UINT64_MAX); }));
    EXPECT_TRUE(raises([&] { storage.db()->insertNetflows(ymtest::flowRows("unlocked", 1, ym::nowMs())); }));
    EXPECT_EQ(ymtest::RawView(dbFile_).count("netflow_action_note", "appid = 'unlocked'"), 0);

    env.disarm();
    EXPECT_EQ(storage.db()->selectNetflows("kept", 0, UINT64_MAX).size(), kKeptRows);
  }
  int made = 0, taken = 0;
  for (const LogRecord& r : recentLog()) {
    if (r.level == 4 && r.message.rfind("CreateMutex name[", 0) == 0) ++made;
    if (r.level == 4 && r.message.rfind("lockMutex name[", 0) == 0) ++taken;
  }
  EXPECT_EQ(made, 1) << "the failure at construction";
  EXPECT_EQ(taken, 2) << "one for each operation that could not run";
}

// A damaged file is thrown away at open; whichever call of the discard
// fails, the session after the next one works on a fresh database.
TEST_F(NamedFaults, EveryCallOfTheDiscardMayFail) {
  for (uint64_t n = 1; n <= kMaxSteps; ++n) {
    storeKeptRows();
    {
      std::fstream noise(dbFile_, std::ios::in | std::ios::out | std::ios::binary);
      noise.write(std::string(4096, '\x5a').data(), 4096);
    }
    bool fired = false;
    {
      FaultEnv env(ymtest::kPathExists | ymtest::kDeleteFile | ymtest::kMoveFile);
      env.arm(n, Mode::persistent);
      session();
      fired = env.failures() > 0;
    }
    // What a failed discard left behind goes at the next open.
    session();
    session();
    EXPECT_EQ(ymtest::RawView(dbFile_).integrity(), "ok") << "step " << n;
    EXPECT_GE(ymtest::RawView(dbFile_).count("netflow_action_note", "appid = 'walk'"), 1) << "step " << n;
    if (!fired) break;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dbFile_.parent_path(), ec)) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
  bool deleteLogged = false;
  for (const LogRecord& r : recentLog()) {
    if (r.level == 4 && r.message.rfind("delete file[", 0) == 0) deleteLogged = true;
  }
  EXPECT_TRUE(deleteLogged);
}

// ---- the oversized store --------------------------------------------------------

// Reports the database file as larger than the store may grow.
class OversizedEnv : public ym::os::EnvWrapper {
 public:
  OversizedEnv() : EnvWrapper(ym::os::env()), scoped_(*this) {}
  int64_t fileSize(ym::wstring_view path) override {
    const std::string text = ym::os::toUtf8(path);
    if (text.size() >= 11 && text.compare(text.size() - 11, 11, "netflow.dat") == 0) return 524288001;
    return EnvWrapper::fileSize(path);
  }

 private:
  ym::os::ScopedEnv scoped_;
};

TEST_F(NamedFaults, EveryCallOfTheClearingMayFail) {
  uint64_t n = 1;
  for (; n <= kMaxSteps; ++n) {
    storeKeptRows();
    bool fired = false;
    {
      OversizedEnv oversized;
      FaultEnv env(ymtest::kFileOps | ymtest::kModuleOps);
      env.arm(n, Mode::transient);
      session(false);
      fired = env.failures() > 0;
    }
    // The next ordinary session opens and writes whatever the clearing left.
    session(false);
    EXPECT_GE(ymtest::RawView(dbFile_).count("netflow_action_note", "appid = 'walk'"), 1) << "step " << n;
    EXPECT_EQ(ymtest::RawView(dbFile_).integrity(), "ok") << "step " << n;
    if (!fired) break;
  }
  EXPECT_GT(n, 5u);
}

// ---- the application-file pass ----------------------------------------------------

TEST_F(NamedFaults, EveryCallOfTheFilePassMayFail) {
  const auto install = home_ / "apps" / "editor";
  const auto data = home_ / "appdata" / "editor";
  std::filesystem::create_directories(install / "bin");
  std::filesystem::create_directories(data);
  std::ofstream(install / "bin" / "editor.exe") << std::string(3000, 'x');
  std::ofstream(data / "settings.json") << std::string(700, 'y');
  const std::string dataText = data.u8string();
  const char* locations[] = {dataText.c_str()};
  ASSERT_EQ(ymapps_ctl_addApp("com.example.editor", "Editor", install.u8string().c_str(), locations, 1), 1);

  uint64_t n = 1;
  for (; n <= kMaxSteps; ++n) {
    bool fired = false;
    {
      FaultEnv env(ymtest::kFileOps | ymtest::kModuleOps);
      env.arm(n, Mode::transient);
      ymnetflowaction::YmAppNetflowAction* facade = ymnetflowaction::newAppNetflowAction();
      try {
        ymnetflowaction::runAppFilePass(ymtest::kUser, facade);
      } catch (const std::system_error&) {
      }
      if (facade) ymnetflowaction::destroyAppNetflowAction(facade);
      fired = env.failures() > 0;
    }
    if (!fired) break;
  }
  EXPECT_GT(n, 5u);
  // A pass without faults records the application's sizes.
  ymnetflowaction::YmAppNetflowAction* facade = ymnetflowaction::newAppNetflowAction();
  ASSERT_NE(facade, nullptr);
  ymnetflowaction::runAppFilePass(ymtest::kUser, facade);
  ymnetflowaction::destroyAppNetflowAction(facade);
  EXPECT_EQ(ymtest::RawView(dbFile_).text("SELECT app_size FROM app_file_record WHERE app_id = 'com.example.editor' "
                                       "ORDER BY id DESC LIMIT 1"),
            "3000");
}

}  // namespace
