#include "stand_in_home_scene.h"

#include "fresh_home.h"
#include "ymcore_control.h"

namespace ymtest {

void StandInHomeScene::SetUp() {
  ymcore_ctl_reset();
  ymcore_ctl_clear_log();
  clearStandIns();
  home_ = freshStandInHome(homePrefix_);
}

void StandInHomeScene::removeHome() {
  // With an error code, remove_all reports failure without throwing, and a leftover folder fails
  // no test.
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

}  // namespace ymtest
