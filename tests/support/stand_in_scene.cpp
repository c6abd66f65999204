#include "stand_in_scene.h"

#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymusers_control.h"

namespace ymtest {

void StandInScene::TearDown() {
  settle();
  beforeHomeRemoved();
  removeHome();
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
