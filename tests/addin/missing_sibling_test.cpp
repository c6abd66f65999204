// A sibling library that is missing makes only the steps that need it do
// nothing; the loader's refusal ends the process.
#include <gtest/gtest.h>

#include "addin_scene.h"
#include "hidden_module_env.h"
#include "addin/netflow_addin.h"
#include "ymconfig_control.h"
#include "ymcore/siblings.h"
#include "ymcore_control.h"
#include "ymevents_control.h"
#include "ymusers_control.h"

using ymnetflowaction::NetflowAddin;

namespace {

class MissingSiblingTest : public AddinScene {};

TEST_F(MissingSiblingTest, WithoutSettingsLibraryTheStartStillRuns) {
  HiddenModuleEnv hidden(YM_W("ymconfig.dll"));
  ym::os::ScopedEnv scoped(hidden);
  ymusers_ctl_signIn("alice");
  ASSERT_EQ(ymusers_ctl_flush(10000), 1);
  NetflowAddin::instance().start();
  drainQueue();

  EXPECT_EQ(NetflowAddin::instance().started(), 1);
  EXPECT_EQ(ymevents_ctl_liveSessions(), 1);
  EXPECT_EQ(ymconfig_ctl_observerCount(), 0);
  int64_t value = 0;
  // A result of 0 means the key is missing. A start normally writes both this watermark and the
  // merge user, so their absence shows that neither write took place.
  EXPECT_EQ(ymconfig_ctl_getInt64("alice_netflow_timestamp", &value), 0);
  EXPECT_EQ(ymconfig_ctl_getString("netflow_merge_userid", nullptr, 0, nullptr), 0);
  // No notification centre: notifications never reach the add-in.
  ymconfig_ctl_notify(41);
  // The flush gives the notification above time to arrive before the merge count is read.
  ASSERT_EQ(ymconfig_ctl_flush(10000), 1);
  EXPECT_EQ(NetflowAddin::instance().mergeRequests(), 1u);  // the start's own
}

TEST_F(MissingSiblingTest, WithoutUserCentreNobodyIsCurrent) {
  HiddenModuleEnv hidden(YM_W("ymusers.dll"));
  ym::os::ScopedEnv scoped(hidden);
  ymusers_ctl_signIn("alice");
  ASSERT_EQ(ymusers_ctl_flush(10000), 1);
  NetflowAddin::instance().start();
  drainQueue();

  EXPECT_EQ(ymusers_ctl_observerCount(), 0);
  // The sign-in itself succeeded, but the add-in cannot reach the centre, so it behaves as if
  // nobody were signed in.
  EXPECT_EQ(countMessage("NetflowAddin::start currentUserId is empty!! \n"), 1u);
  EXPECT_EQ(NetflowAddin::instance().started(), 0);
  EXPECT_EQ(NetflowAddin::instance().getAppNetflowAction(), nullptr);
}

TEST_F(MissingSiblingTest, WithoutEventLogLibraryTheOpeningFailsAndTheStartGoesOn) {
  HiddenModuleEnv hidden(YM_W("ymevents.dll"));
  ym::os::ScopedEnv scoped(hidden);
  ymusers_ctl_signIn("alice");
  ASSERT_EQ(ymusers_ctl_flush(10000), 1);
  NetflowAddin::instance().start();
  drainQueue();

  EXPECT_EQ(countMessage("open log database failed \n"), 1u);
  EXPECT_EQ(NetflowAddin::instance().started(), 1);
  EXPECT_EQ(ymevents_ctl_liveSessions(), 0);
}

TEST_F(MissingSiblingTest, WithoutBaseLibraryNothingIsPosted) {
  ymusers_ctl_signIn("alice");
  ASSERT_EQ(ymusers_ctl_flush(10000), 1);
  {
    // The block limits the hiding to the four calls; the base library can be found again before
    // the queue is drained.
    HiddenModuleEnv hidden(YM_W("ymcore.dll"));
    ym::os::ScopedEnv scoped(hidden);
    NetflowAddin& addin = NetflowAddin::instance();
    addin.start();
    addin.updateNetflow();
    addin.merge(1);
    addin.stop();
  }
  drainQueue();
  EXPECT_EQ(NetflowAddin::instance().started(), 0);
  EXPECT_EQ(ymevents_ctl_liveSessions(), 0);
}

TEST_F(MissingSiblingTest, LoaderRefusalEndsTheProcess) {
  // In this style the child runs the test binary afresh, so what the statement sets up stays out
  // of the parent process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the stand-ins run threads
  // The user centre is not found among the loaded modules, so it goes
  // through the base library's loader, which refuses it.
  EXPECT_EXIT(
      {
        HiddenModuleEnv hidden(YM_W("ymusers.dll"));
        ym::os::ScopedEnv scoped(hidden);
        ymcore_ctl_refuse_module("ymusers.dll", true);
        NetflowAddin::instance();
      },
      ::testing::ExitedWithCode(YM_REFUSAL_EXIT_CODE), "Signature verification failed!\n\nLibrary : ymusers.dll\n\n");
}

}  // namespace
