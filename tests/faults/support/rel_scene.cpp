/*
 * Signs the suites' user in before a test, and in process-testing builds removes the database
 * lock's named object before the home folder goes.
 */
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
  // The object behind the user's database lock outlives every handle here.
  ymcore_ctl_reset();
  const ym::wstring path = ym::os::fromUtf8(ymtest::databasePath(home_).u8string());
  // The lock's name is derived from the path, here the default user's.
  ym::os::testing::removeNamedMutexObject(ymnetflowaction::makeDatabaseLockName(path));
#endif
}

void SignedInRelScene::SetUp() {
  RelScene::SetUp();
  ymusers_ctl_signIn(ymtest::kUser.c_str());
  settle();
  dbFile_ = ymtest::databasePath(home_);
}
