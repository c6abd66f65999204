#include "rel_scene.h"

#include <random>

#include "rel_support.h"
#include "storage/database_location.h"
#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymusers_control.h"
#if defined(YM_REL_PROCESS_TESTING)
#include "process_testing.h"
#endif

namespace {

// How long a drain may take before the test counts the queue as stuck. The
// hostile inputs (a mebibyte of text through every step) keep the worker
// busy for seconds; under Wine on two loaded cores more than ten.
constexpr uint32_t kWaitMs = 60000;

}  // namespace

void RelScene::SetUp() {
  ymcore_ctl_reset();
  ymcore_ctl_clear_log();
  std::random_device random;
  home_ = std::filesystem::temp_directory_path() /
          ("ym-rel-" + std::to_string(random()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(home_);
  ymcore_ctl_set_home(home_.u8string().c_str());
}

void RelScene::TearDown() {
  settle();
#if defined(YM_REL_PROCESS_TESTING)
  // The object behind the user's database lock outlives every handle here.
  ymcore_ctl_reset();
  const ym::wstring path = ym::os::fromUtf8(rel::databasePath(home_).u8string());
  ym::os::testing::removeNamedMutexObject(ymnetflowaction::makeDatabaseLockName(path));
#endif
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

void RelScene::drainQueue() {
  // Twice: the tasks that a start task posts come after the first drain began.
  ASSERT_TRUE(ymcore_ctl_drain(kWaitMs));
  ASSERT_TRUE(ymcore_ctl_drain(kWaitMs));
}

void RelScene::settle() {
  ASSERT_EQ(ymusers_ctl_flush(kWaitMs), 1);
  ASSERT_EQ(ymconfig_ctl_flush(kWaitMs), 1);
  drainQueue();
}
