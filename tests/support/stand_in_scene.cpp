#include "stand_in_scene.h"

#include "fresh_home.h"
#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymusers_control.h"

namespace ymtest {

void StandInScene::SetUp() {
  ymcore_ctl_reset();
  ymcore_ctl_clear_log();
  home_ = freshStandInHome(homePrefix_);
}

void StandInScene::tearDownWithin(uint32_t waitMs) {
  settleWithin(waitMs);
  beforeHomeRemoved();
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

void StandInScene::drainQueueWithin(uint32_t waitMs) {
  // Twice: the tasks that a start task posts come after the first drain began.
  ASSERT_TRUE(ymcore_ctl_drain(waitMs));
  ASSERT_TRUE(ymcore_ctl_drain(waitMs));
}

void StandInScene::settleWithin(uint32_t waitMs) {
  ASSERT_EQ(ymusers_ctl_flush(waitMs), 1);
  ASSERT_EQ(ymconfig_ctl_flush(waitMs), 1);
  drainQueueWithin(waitMs);
}

}  // namespace ymtest
