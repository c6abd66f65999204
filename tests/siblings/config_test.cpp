#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fresh_folder.h"
#include "ymconfig_control.h"

namespace {

ymconfig::KVStore& store() {
  ymconfig::KVStore* kv = GetKV();
  EXPECT_NE(kv, nullptr);
  return *kv;
}

TEST(KVStore, ValuesSurviveAReloadOfTheStoreFile) {
  ymtest::TemporaryFolder folder;
  const std::string file = folder.file("settings.json");
  ASSERT_EQ(ymconfig_ctl_setStorePath(file.c_str()), 1);
  ASSERT_TRUE(store().setString("netflow_merge_userid", "u-1"));
  ASSERT_TRUE(store().setInt64("u-1_netflow_timestamp", -1234567890123LL));
  ASSERT_TRUE(store().setInt64("big", INT64_MAX));

  // Back to memory, forget everything, then load the file again: what a
  // restart of the host does.
  ymconfig_ctl_setStorePath(nullptr);
  ymconfig_ctl_clear();
  int64_t value = 0;
  EXPECT_FALSE(store().getInt64("big", &value));
  ASSERT_EQ(ymconfig_ctl_setStorePath(file.c_str()), 1);

  char text[16] = {};
  uint32_t length = sizeof text;
  ASSERT_TRUE(store().getString("netflow_merge_userid", text, &length));
  EXPECT_STREQ(text, "u-1");
  ASSERT_TRUE(store().getInt64("u-1_netflow_timestamp", &value));
  EXPECT_EQ(value, -1234567890123LL);
  ASSERT_EQ(ymconfig_ctl_getInt64("big", &value), 1);
  EXPECT_EQ(value, INT64_MAX);
  EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
  ymconfig_ctl_setStorePath(nullptr);
}

// The observer sees the new contents written beside the store file, then
// in its place.
TEST(KVStore, AnObserverSeesBothPointsOfEveryFileWrite) {
  ymtest::TemporaryFolder folder;
  struct Seen {
    std::string file;
    std::vector<std::string> points;
  } seen{folder.file("settings.json"), {}};
  ASSERT_EQ(ymconfig_ctl_setStorePath(seen.file.c_str()), 1);
  ymconfig_ctl_setSaveObserver(
      [](int32_t stage, void* context) {
        auto* s = static_cast<Seen*>(context);
        std::ifstream in(s->file);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        s->points.push_back(std::to_string(stage) + (std::filesystem::exists(s->file + ".tmp") ? " tmp" : " -") +
                            (content.find("\"k\": 7") != std::string::npos ? " new" : " old"));
      },
      &seen);
  ASSERT_TRUE(store().setInt64("k", 7));
  ymconfig_ctl_setSaveObserver(nullptr, nullptr);
  ASSERT_TRUE(store().setInt64("k", 8));
  EXPECT_EQ(seen.points, (std::vector<std::string>{"1 tmp old", "2 - new"}));
  ymconfig_ctl_setStorePath(nullptr);
  ymconfig_ctl_clear();
}

TEST(KVStore, AnUnreadableFileGivesAnEmptyStore) {
  ymtest::TemporaryFolder folder;
  const std::string file = folder.file("broken.json");
  std::ofstream(file) << "{ not json";
  ymconfig_ctl_setString("left", "over");
  EXPECT_EQ(ymconfig_ctl_setStorePath(file.c_str()), 0);
  uint32_t length = 99;
  EXPECT_FALSE(store().getString("left", nullptr, &length));
  EXPECT_EQ(length, 0u);
  ymconfig_ctl_setStorePath(nullptr);
}

TEST(KVStore, GetStringReportsSizesAndCopiesOnlyWhatFits) {
  ymconfig_ctl_setString("name", "hello");
  ymconfig_ctl_setInt64("number", 7);
  struct Case {
    const char* key;
    bool withBuffer;
    uint32_t length;
    bool result;
    uint32_t lengthAfter;
    const char* text;
  };
  const Case cases[] = {
      {"name", false, 0, true, 6, nullptr},     // size needed, terminator included
      {"name", true, 6, true, 6, "hello"},      // exact fit
      {"name", true, 5, false, 6, nullptr},     // one short
      {"missing", false, 0, false, 0, nullptr},
      {"missing", true, 8, false, 0, nullptr},
      {"number", false, 0, false, 0, nullptr},  // not a string
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.length));
    char buffer[16] = {};
    // A fresh copy for each case, because getString overwrites the length it is given.
    uint32_t length = c.length;
    EXPECT_EQ(store().getString(c.key, c.withBuffer ? buffer : nullptr, &length), c.result);
    EXPECT_EQ(length, c.lengthAfter);
    if (c.text) {
      EXPECT_STREQ(buffer, c.text);
    }
  }
}

// A key marked this way answers true with length 0, whereas an absent key answers false with
// length 0. Callers must therefore look at the length even after success. Once the mark is lifted
// the stored text is back: "someone" needs 7 characters and a terminator, which makes 8.
TEST(KVStore, AZeroLengthKeyReportsSuccessWithLengthZero) {
  ymconfig_ctl_setString("netflow_merge_userid", "someone");
  ymconfig_ctl_setZeroLengthKey("netflow_merge_userid");
  uint32_t length = 99;
  EXPECT_TRUE(store().getString("netflow_merge_userid", nullptr, &length));
  EXPECT_EQ(length, 0u);
  ymconfig_ctl_setZeroLengthKey(nullptr);
  EXPECT_TRUE(store().getString("netflow_merge_userid", nullptr, &length));
  EXPECT_EQ(length, 8u);
}

TEST(KVStore, NullArgumentsFailQuietly) {
  int64_t value = 0;
  uint32_t length = 4;
  char buffer[4];
  EXPECT_FALSE(store().getString(nullptr, buffer, &length));
  // The length pointer is required even when a buffer is given, since it carries the buffer's
  // size.
  EXPECT_FALSE(store().getString("k", buffer, nullptr));
  EXPECT_FALSE(store().getInt64(nullptr, &value));
  EXPECT_FALSE(store().getInt64("k", nullptr));
  EXPECT_FALSE(store().setString(nullptr, "v"));
  EXPECT_FALSE(store().setString("k", nullptr));
  EXPECT_FALSE(store().setInt64(nullptr, 1));
  EXPECT_EQ(ymconfig_ctl_getString(nullptr, buffer, 4, &length), 0);
  EXPECT_EQ(ymconfig_ctl_setStorePath(""), 1);
}

TEST(KVStore, ExportsCanBeSwitchedOff) {
  ymconfig_ctl_setKVAvailable(0);
  ymconfig_ctl_setNotificationCenterAvailable(0);
  EXPECT_EQ(GetKV(), nullptr);
  EXPECT_EQ(GetNotificationCenter(), nullptr);
  // Both exports are switched on again, as the other tests reach the store and the centre through
  // them.
  ymconfig_ctl_setKVAvailable(1);
  ymconfig_ctl_setNotificationCenterAvailable(1);
  EXPECT_NE(GetKV(), nullptr);
  EXPECT_NE(GetNotificationCenter(), nullptr);
}

// Notes the id and the thread of each notification. onNotify runs on the centre's thread while the
// test reads from its own, so both sides take the mutex.
class RecordingObserver final : public NC::Observer {
 public:
  void onNotify(NC::Notification* notification) override {
    std::lock_guard<std::mutex> lock(mutex);
    ids.push_back(notification->id());
    threads.push_back(std::this_thread::get_id());
  }
  std::mutex mutex;
  std::vector<int32_t> ids;
  std::vector<std::thread::id> threads;
};

TEST(NotificationCenter, DeliversInOrderOnItsOwnThread) {
  // Allocated and kept on purpose: the centre goes on holding the pointer after the test, so an
  // observer on the stack would dangle.
  static RecordingObserver* registered = new RecordingObserver();  // never unregistered
  RecordingObserver& observer = *registered;
  GetNotificationCenter()->addObserver(&observer);
  // Adding the same observer again has no effect; otherwise the ids below would come out as 40,
  // 40, 41, 41.
  GetNotificationCenter()->addObserver(&observer);
  EXPECT_EQ(ymconfig_ctl_observerCount(), 1);
  ymconfig_ctl_notify(40);
  ymconfig_ctl_notify(41);
  // Waits until both notifications are delivered. Reading the lists earlier would race with the
  // delivery thread.
  ASSERT_EQ(ymconfig_ctl_flush(10000), 1);

  std::lock_guard<std::mutex> lock(observer.mutex);
  EXPECT_EQ(observer.ids, (std::vector<int32_t>{40, 41}));
  for (auto thread : observer.threads) EXPECT_NE(thread, std::this_thread::get_id());
}

}  // namespace
