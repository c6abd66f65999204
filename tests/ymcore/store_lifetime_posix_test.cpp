// A store's region lives as a Windows file mapping does: while a process
// holds it. Here the object behind it, which lies in /dev/shm and which
// anyone could otherwise read after the last process is gone, is looked at
// directly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "process_testing.h"
#include "ymcore_control.h"
#include "ymcore_exports.h"

namespace {

const char kKey[] = "netflow-realtime-list-inc";

int runPeer(const std::string& arguments) {
  const std::string command = std::string("\"") + YMCORE_STORE_PEER + "\" " + arguments;
  return std::system(command.c_str());
}

class StoreLifetime : public ::testing::Test {
 protected:
  // An identifier of plain characters keeps the stand-in's object name
  // readable: "Global\\ymcore-mmkv-" and the identifier itself.
  const std::string id_ = std::string("ymcore-life-") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + YMCORE_TEST_TAG;
  // The store's objects carry the scope of this build after the identifier.
  const std::string base_ = "Global\\ymcore-mmkv-" + id_ + ymcore_ctl_object_scope();
  const std::string object_ = ym::os::testing::sharedRegionObjectPath(ym::os::fromUtf8(base_));

  bool objectExists() const {
    struct stat st;
    return ::stat(object_.c_str(), &st) == 0;
  }
  ~StoreLifetime() override {
    ym::os::testing::removeSharedRegionObject(ym::os::fromUtf8(base_));
    ym::os::testing::removeNamedMutexObject(ym::os::fromUtf8(base_ + "-lock"));
  }
};

TEST_F(StoreLifetime, AStoreThatOnlyAnEndedProcessHeldIsGone) {
  ASSERT_FALSE(objectExists());
  ASSERT_EQ(runPeer("publish " + id_ + " " + kKey + " s 1000"), 0);
  EXPECT_FALSE(objectExists()) << object_ << " outlived the only process that held it";
}

TEST_F(StoreLifetime, AStoreHeldHereOutlivesThePeerThatWroteIt) {
  Ym::MmkvStore* store = mmkvWithID(id_.c_str(), 2, "", YM_W(""));
  ASSERT_NE(store, nullptr);
  store->addRef();
  ASSERT_EQ(runPeer("publish " + id_ + " " + kKey + " s 1000"), 0);
  EXPECT_TRUE(objectExists());
  EXPECT_EQ(store->getValue(kKey, nullptr), 1000u);
  struct stat st;
  ASSERT_EQ(::stat(object_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  store->release();
}

}  // namespace
