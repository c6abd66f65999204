#include "rel_scene.h"

#include "rel_support.h"
#include "storage/database_location.h"
#include "ymcore_control.h"
#include "ymusers_control.h"
#if defined(YM_REL_PROCESS_TESTING)
#include "process_testing.h"
#endif

void RelScene::beforeHomeRemoved() {
#if defined(YM_REL_PROCESS_TESTING)
  // The objects the base library's stand-in made outlive every handle here
  // (the database's lock lies in the home, and goes with it).
  ymcore_ctl_reset();
#endif
}

void SignedInRelScene::SetUp() {
  RelScene::SetUp();
  ymusers_ctl_signIn(ymtest::kUser.c_str());
  settle();
  dbFile_ = ymtest::databasePath(home_);
}
