// appInfo asks the application centre on every call and hands the caller a
// reference of its own. The centre is the ymapps stand-in, linked into this
// program so that the add-in finds it among the loaded modules.
#include <gtest/gtest.h>

#include <string>

#include "query/ym_app_data.h"
#include "ymapps_control.h"

namespace {

class AppInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    ymapps_ctl_clearApps();
    ymapps_ctl_setLocalAppCenterAvailable(1);
    ASSERT_EQ(ymapps_ctl_liveAppInfos(), 0);
  }
  void TearDown() override {
    ymapps_ctl_clearApps();
    ymapps_ctl_setLocalAppCenterAvailable(1);
    EXPECT_EQ(ymapps_ctl_liveAppInfos(), 0) << "a record reference leaked";
  }
};

TEST_F(AppInfo, AnUnknownIdGivesNull) {
  ASSERT_NE(ymapps_ctl_addApp("known", "Known", nullptr, nullptr, 0), 0);
  YmAppData* app = new YmAppData("unknown");
  EXPECT_EQ(app->appInfo(), nullptr);
  app->release();
}

TEST_F(AppInfo, EachCallTakesItsOwnReference) {
  ASSERT_NE(ymapps_ctl_addApp("com.example.app", "Example", nullptr, nullptr, 0), 0);
  YmAppData* app = new YmAppData("com.example.app");
  ymapps::LocalAppInfo* first = app->appInfo();
  ymapps::LocalAppInfo* second = app->appInfo();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(first->id(), "com.example.app");
  EXPECT_STREQ(second->name(), "Example");

  // Once the centre forgets the application only our two references keep
  // the record: each one must be released once.
  ASSERT_NE(ymapps_ctl_removeApp("com.example.app"), 0);
  first->release();
  EXPECT_EQ(ymapps_ctl_liveAppInfos(), 1);
  EXPECT_STREQ(second->id(), "com.example.app");
  second->release();
  EXPECT_EQ(ymapps_ctl_liveAppInfos(), 0);
  app->release();
}

TEST_F(AppInfo, AsksTheCentreAnewOnEveryCall) {
  YmAppData* app = new YmAppData("late");
  EXPECT_EQ(app->appInfo(), nullptr);
  const int32_t findsBefore = ymapps_ctl_findAppCount();
  ASSERT_NE(ymapps_ctl_addApp("late", "Late", nullptr, nullptr, 0), 0);
  ymapps::LocalAppInfo* info = app->appInfo();
  ASSERT_NE(info, nullptr);
  info->release();
  EXPECT_EQ(ymapps_ctl_findAppCount(), findsBefore + 1);
  app->release();
}

TEST_F(AppInfo, NoCentreGivesNull) {
  ASSERT_NE(ymapps_ctl_addApp("com.example.app", "Example", nullptr, nullptr, 0), 0);
  ymapps_ctl_setLocalAppCenterAvailable(0);
  YmAppData* app = new YmAppData("com.example.app");
  EXPECT_EQ(app->appInfo(), nullptr);
  app->release();
}

}  // namespace
