// The three settings keys a start task makes sure of.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "addin_scene.h"
#include "addin/netflow_addin.h"
#include "ym/clock.h"
#include "ymconfig_control.h"
#include "ymusers_control.h"

using ymnetflowaction::NetflowAddin;

namespace {

const char kMergeUser[] = "netflow_merge_userid";
const char kHistoryTime[] = "netflow-last_history_stat_time";

std::optional<std::string> storedString(const char* key) {
  char buffer[256] = {};
  uint32_t length = 0;
  if (!ymconfig_ctl_getString(key, buffer, sizeof buffer, &length)) return std::nullopt;
  return std::string(buffer);
}

std::optional<int64_t> storedInt64(const std::string& key) {
  int64_t value = 0;
  if (!ymconfig_ctl_getInt64(key.c_str(), &value)) return std::nullopt;
  return value;
}

class SettingsKeysTest : public AddinScene {
 protected:
  // Signs `userId` in and runs a start task for them.
  void startAs(const char* userId) {
    NetflowAddin::instance();
    ymusers_ctl_signIn(userId);
    settle();
    ASSERT_EQ(NetflowAddin::instance().started(), 1);
  }
  void stopNow() {
    NetflowAddin::instance().stop();
    drainQueue();
  }
};

struct MergeUserCase {
  const char* name;
  const char* stored;       // null: no such key
  bool reportsZeroLength;   // the store answers length 0 for the key
  const char* expected;
};

void PrintTo(const MergeUserCase& c, std::ostream* out) { *out << c.name; }


class MergeUserKeyTest : public SettingsKeysTest, public ::testing::WithParamInterface<MergeUserCase> {};

TEST_P(MergeUserKeyTest, WrittenOnlyWhenItReadsEmpty) {
  const MergeUserCase& c = GetParam();
  if (c.stored) ymconfig_ctl_setString(kMergeUser, c.stored);
  if (c.reportsZeroLength) ymconfig_ctl_setZeroLengthKey(kMergeUser);
  startAs("dave");
  ymconfig_ctl_setZeroLengthKey(nullptr);
  EXPECT_EQ(storedString(kMergeUser), std::optional<std::string>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Stored, MergeUserKeyTest,
    ::testing::Values(MergeUserCase{"Missing", nullptr, false, "dave"},
                      MergeUserCase{"Empty", "", false, "dave"},
                      MergeUserCase{"AnotherUser", "carol", false, "carol"},
                      MergeUserCase{"ZeroLengthReported", "carol", true, "dave"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsKeysTest, MergeUserStaysWithTheFirstUser) {
  startAs("alice");
  stopNow();
  startAs("bob");
  EXPECT_EQ(storedString(kMergeUser), std::optional<std::string>("alice"));
}

TEST_F(SettingsKeysTest, HistoryTimeWrittenOnlyWhenZeroOrMissing) {
  const int64_t before = ym::nowMs();
  startAs("alice");
  const auto first = storedInt64(kHistoryTime);
  ASSERT_TRUE(first.has_value());
  EXPECT_GE(*first, before);
  EXPECT_LE(*first, ym::nowMs());

  stopNow();
  ymconfig_ctl_setInt64(kHistoryTime, 7);
  startAs("alice");
  EXPECT_EQ(storedInt64(kHistoryTime), std::optional<int64_t>(7));

  stopNow();
  ymconfig_ctl_setInt64(kHistoryTime, 0);
  startAs("alice");
  EXPECT_GE(storedInt64(kHistoryTime).value_or(0), before);
}

// The start task seeds a user's watermark only when it has none; the merge
// it posts then advances a seeded-before watermark to that merge's end, while
// a watermark seeded by this very start makes that first merge an empty
// window and stays where the start put it.
TEST_F(SettingsKeysTest, EachUserGetsTheirOwnWatermarkOnce) {
  ymconfig_ctl_setInt64("alice_netflow_timestamp", 12345);
  startAs("alice");
  const auto alice = storedInt64("alice_netflow_timestamp");
  EXPECT_EQ(alice, std::optional<int64_t>(NetflowAddin::instance().lastMergeEnd()));

  stopNow();
  const int64_t before = ym::nowMs();
  startAs("bob");
  const auto bob = storedInt64("bob_netflow_timestamp");
  ASSERT_TRUE(bob.has_value());
  EXPECT_GE(*bob, before);
  EXPECT_EQ(NetflowAddin::instance().lastMergeEnd(), *bob + 1);
  EXPECT_EQ(storedInt64("alice_netflow_timestamp"), alice);

  stopNow();
  // The next merge's window must not be empty: let the clock move on.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  startAs("bob");
  EXPECT_EQ(storedInt64("bob_netflow_timestamp"), std::optional<int64_t>(NetflowAddin::instance().lastMergeEnd()));
  EXPECT_GT(NetflowAddin::instance().lastMergeEnd(), *bob + 1);
}

}  // namespace
