#include "addin_scene.h"

#include <random>

#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymusers_control.h"

namespace {

constexpr uint32_t kWaitMs = 10000;

}  // namespace

std::vector<LogRecord> recordsWithMessage(const std::string& message) {
  std::vector<LogRecord> found;
  for (const LogRecord& r : recentLog()) {
    if (r.message == message) found.push_back(r);
  }
  return found;
}

void AddinScene::SetUp() {
  ymcore_ctl_reset();
  ymcore_ctl_clear_log();
  std::random_device random;
  home_ = std::filesystem::temp_directory_path() /
          ("ym-addin-" + std::to_string(random()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(home_);
  ymcore_ctl_set_home(home_.u8string().c_str());
}

void AddinScene::TearDown() {
  settle();
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

void AddinScene::drainQueue() {
  // Twice: the tasks that a start task posts come after the first drain began.
  ASSERT_TRUE(ymcore_ctl_drain(kWaitMs));
  ASSERT_TRUE(ymcore_ctl_drain(kWaitMs));
}

void AddinScene::settle() {
  ASSERT_EQ(ymusers_ctl_flush(kWaitMs), 1);
  ASSERT_EQ(ymconfig_ctl_flush(kWaitMs), 1);
  drainQueue();
}
