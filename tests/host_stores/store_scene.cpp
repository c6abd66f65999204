/*
 * Lets the base scene make the home before the user's database path is asked for, and stops the
 * set-up if that path's folder is missing.
 */
#include "store_scene.h"

#include <gtest/gtest.h>

#include "storage/database_location.h"
#include "velobjects_control.h"
#include "ym/platform/text.h"

namespace ymtest {

void StoreScene::SetUp() {
  StandInHomeScene::SetUp();
  velobjects_ctl_setModuleAvailable(1);
  databaseFile_ = std::filesystem::u8path(ym::os::toUtf8(ymnetflowaction::getDatabasePath(kStoreUser)));
  ASSERT_TRUE(std::filesystem::is_directory(databaseFile_.parent_path())) << databaseFile_;
}

void StoreScene::TearDown() {
  // A test may have hidden the digest service, so it is switched back on.
  velobjects_ctl_setModuleAvailable(1);
  StandInHomeScene::TearDown();
}

void StoreScene::hideDigestService() { velobjects_ctl_setModuleAvailable(0); }

}  // namespace ymtest
