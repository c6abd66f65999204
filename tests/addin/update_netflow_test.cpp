// The host side of updateNetflow and the ingestion task's guards.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "addin_scene.h"
#include "addin/netflow_addin.h"
#include "query/ym_app_netflow_action.h"
#include "ym/clock.h"
#include "ym/refptr.h"
#include "ymapps_control.h"
#include "ymcore_control.h"
#include "ymusers_control.h"

using ymnetflowaction::NetflowAddin;

namespace {

// Drives updateNetflow from a published JSON list to the log lines, stored rows and merged totals
// it leads to. A test signs a user in, publishes a list, calls updateNetflow and drains the queue,
// since the ingestion runs there as a posted task. The early tests tell the outcomes apart by log
// line: nothing read, nothing posted, batch ingested or batch dropped. The later ones also start
// the add-in and merge, to prove that rejected increments leave no trace in the sums.
const char kStore[] = "com.tarnwick.netflow";
const char kListKey[] = "netflow-realtime-list-inc";
const char kDroppedLine[] = "NetflowAddin::postTask return action \n";
const char kBatchLine[] = "NetflowAddin::postTask::updateNetflow \n";

const std::string kOneIncrement =
    R"([{"softwareID":"app.one","ulSendedSize":10,"ulRecvedSize":20,"ulSendRate":0,"ulRecvRate":0,)"
    R"("pid":7,"timestamp":0,"ipFamily":2,"protocol":6,"localIP":"10.0.0.2","localPort":5000,)"
    R"("remoteIP":"10.1.2.3","remotePort":443}])";

// Counts the log records written by the reader function, which shows whether the list was read at
// all; each comparison adds 0 or 1.
size_t readerCalls() {
  size_t calls = 0;
  for (const LogRecord& r : recentLog()) calls += r.function == "getRealtimeNetFlowInc";
  return calls;
}

class UpdateNetflowTest : public AddinScene {
 protected:
  // The store is emptied before and after each test, so a list published by one test can't be read
  // by the next.
  void SetUp() override {
    AddinScene::SetUp();
    ASSERT_TRUE(ymcore_ctl_clear_store(kStore, nullptr));
  }
  void TearDown() override {
    ymcore_ctl_clear_store(kStore, nullptr);
    AddinScene::TearDown();
  }
  static void publish(const std::string& text) {
    // The length is passed along, so the text is not measured by a terminator.
    ASSERT_TRUE(ymcore_ctl_publish(kStore, kListKey, text.data(), text.size()));
  }
  static void signIn(const char* userId) {
    ymusers_ctl_signIn(userId);
    // Waits for the sign-in to be delivered; without it updateNetflow could still find no user.
    ASSERT_EQ(ymusers_ctl_flush(10000), 1);
  }
};

// The list is there to be read, so zero reader calls show that the missing user alone stops the
// update.
TEST_F(UpdateNetflowTest, WithoutUserNothingIsRead) {
  publish(kOneIncrement);
  NetflowAddin::instance().updateNetflow();
  drainQueue();
  EXPECT_EQ(readerCalls(), 0u);
  EXPECT_EQ(countMessage(kBatchLine), 0u);
}

TEST_F(UpdateNetflowTest, AnEmptyListPostsNothing) {
  signIn("alice");
  publish("[]");
  NetflowAddin::instance().updateNetflow();
  drainQueue();
  // The list was read, which separates this outcome from the one without a user; neither ingestion
  // line appears because no task was posted.
  EXPECT_EQ(readerCalls(), 1u);
  EXPECT_EQ(countMessage(kBatchLine), 0u);
  EXPECT_EQ(countMessage(kDroppedLine), 0u);
}

// The add-in is not started here, so the test looks for the ingestion's log line and not for
// stored rows.
TEST_F(UpdateNetflowTest, ABatchReachesTheIngestion) {
  signIn("alice");
  publish(kOneIncrement);
  NetflowAddin::instance().updateNetflow();
  drainQueue();
  const auto lines = recordsWithMessage(kBatchLine);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 1);
  EXPECT_EQ(countMessage(kDroppedLine), 0u);
}

TEST_F(UpdateNetflowTest, ABatchWhoseUserLeftBeforeItRanIsDropped) {
  NetflowAddin& addin = NetflowAddin::instance();
  signIn("alice");
  publish(kOneIncrement);

  // Hold the worker so the batch waits behind the sign-out.
  std::promise<void> release;
  // A shared_future can be copied into the posted callable, which a plain future can't.
  std::shared_future<void> released = release.get_future().share();
  // The ten-second limit frees the worker even if an assertion below leaves the test before the
  // release.
  addin.post([released] { released.wait_for(std::chrono::seconds(10)); });
  addin.updateNetflow();
  ymusers_ctl_signOut();
  // The sign-out must be delivered before the worker is released, or the batch could still run for
  // alice.
  ASSERT_EQ(ymusers_ctl_flush(10000), 1);
  release.set_value();
  drainQueue();

  const auto lines = recordsWithMessage(kDroppedLine);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 2);
  EXPECT_EQ(countMessage(kBatchLine), 0u);
}

// "app.valid\u0000x" read as a C string is "app.valid": it must not add its
// bytes to that application's, nor double them.
TEST_F(UpdateNetflowTest, AnIdWithAnEscapedNulIsDroppedAndNeverCountsForAnotherApplication) {
  // The merge sums known applications, so without this the totals below would be missing for
  // "app.valid".
  ASSERT_EQ(ymapps_ctl_addApp("app.valid", "Valid", nullptr, nullptr, 0), 1);
  NetflowAddin& addin = NetflowAddin::instance();
  signIn("alice");
  addin.start();
  drainQueue();
  publish(R"([{"softwareID":"app.valid","ulSendedSize":100,"ulRecvedSize":200,"pid":7,"timestamp":0,)"
          R"("ipFamily":2,"protocol":6,"localIP":"10.0.0.2","localPort":5000,"remoteIP":"198.51.100.7",)"
          R"("remotePort":443},)"
          R"({"softwareID":"app.valid\u0000x","ulSendedSize":7,"ulRecvedSize":9,"pid":8,"timestamp":0,)"
          R"("ipFamily":2,"protocol":6,"localIP":"10.0.0.2","localPort":5001,"remoteIP":"198.51.100.8",)"
          R"("remotePort":443}])");
  addin.updateNetflow();
  drainQueue();
  addin.merge(static_cast<int64_t>(ym::nowMs()) + 1);
  drainQueue();

  const auto lines =
      recordsWithMessage("NetflowAddin::postTask::updateNetflow, dropped increments whose softwareID holds a NUL: 1 \n");
  EXPECT_EQ(lines.size(), 1u);
  if (!lines.empty()) {
    EXPECT_EQ(lines[0].level, 4);
  }
  std::shared_ptr<ymnetflowaction::YmAppNetflowAction> facade = addin.getAppNetflowAction();
  ASSERT_NE(facade, nullptr);
  ymnetflowaction::AppActionSummary summary{};
  ASSERT_TRUE(facade->getAppSummary("app.valid", 0, UINT64_MAX, summary));
  // The first increment alone: a cut id would have made this 107 sent, 209 received and a count of
  // 2.
  EXPECT_EQ(summary.send_flow, 100u);
  EXPECT_EQ(summary.recv_flow, 200u);
  EXPECT_EQ(summary.count, 1u);
  ymnetflowaction::AppActionSummary other{};
  // The explicit length keeps the NUL and the x: 9 + 1 + 1 = 11. Built from the bare literal, the
  // string would end at "app.valid" and ask for the wrong application. The result isn't checked,
  // as `other` starts at zero.
  facade->getAppSummary(std::string("app.valid\0x", 11), 0, UINT64_MAX, other);
  EXPECT_EQ(other.send_flow, 0u);
  // Nothing was stored under the other id.
  auto stored = Ym::RefPtr<ymnetflowaction::AppNetflowArray>::adopt(
      facade->getNetflows(std::string("app.valid\0x", 11), 0, UINT64_MAX));
  EXPECT_FALSE(stored);
}


// Published byte counts that a signed 64-bit column would keep negative.
// Each list goes through the add-in as the producer publishes it; what its
// kept increments carry is known here, and the stored rows and the merged
// totals must be exactly that.
struct ForgedList {
  const char* name;
  const char* app;
  // Kept as text because 18446744073709551615 fits no signed 64-bit integer and must reach the
  // parser digit for digit.
  std::vector<std::pair<std::string, std::string>> counts;  // sent, received as JSON number texts
  size_t dropped;
  uint64_t sent, received;  // of the kept increments
};
void PrintTo(const ForgedList& c, std::ostream* out) { *out << c.name; }

// Builds one JSON object per pair, with the numbers unquoted. The local port rises from 5000, so
// two pairs get 5000 and 5001 and differ in their connection.
std::string forgedIncrements(const ForgedList& list) {
  std::string text = "[";
  int port = 5000;
  for (const auto& [sent, received] : list.counts) {
    // The text is longer than its opening bracket from the second object on, which puts commas
    // between objects and none in front.
    if (text.size() > 1) text += ",";
    text += std::string(R"({"softwareID":")") + list.app + R"(","ulSendedSize":)" + sent + R"(,"ulRecvedSize":)" +
            received + R"(,"pid":7,"timestamp":0,"ipFamily":2,"protocol":6,"localIP":"10.0.0.2","localPort":)" +
            std::to_string(port++) + R"(,"remoteIP":"198.51.100.7","remotePort":443})";
  }
  return text + "]";
}

class ForgedByteCounts : public UpdateNetflowTest, public ::testing::WithParamInterface<ForgedList> {};

TEST_P(ForgedByteCounts, AreDroppedWithOneLineAndNeverReachTheTotals) {
  const ForgedList& list = GetParam();
  ASSERT_EQ(ymapps_ctl_addApp(list.app, list.name, nullptr, nullptr, 0), 1);  // the merge sums known applications
  NetflowAddin& addin = NetflowAddin::instance();
  signIn("alice");
  addin.start();
  drainQueue();
  publish(forgedIncrements(list));
  addin.updateNetflow();
  drainQueue();

  std::shared_ptr<ymnetflowaction::YmAppNetflowAction> facade = addin.getAppNetflowAction();
  ASSERT_NE(facade, nullptr);
  auto stored = Ym::RefPtr<ymnetflowaction::AppNetflowArray>::adopt(facade->getNetflows(list.app, 0, UINT64_MAX));
  // Four counts with three dropped leave one row.
  const size_t kept = list.counts.size() - list.dropped;
  // A null array counts as no rows. The assertion also guards the loop below, which indexes up to
  // `kept`.
  ASSERT_EQ(stored ? static_cast<size_t>(stored->size()) : 0u, kept);
  uint64_t storedSent = 0, storedReceived = 0;
  for (uint32_t i = 0; i < kept; ++i) {
    storedSent += stored->at(i)->sendFlow();
    storedReceived += stored->at(i)->recvFlow();
  }
  EXPECT_EQ(storedSent, list.sent);
  EXPECT_EQ(storedReceived, list.received);
  const auto lines = recordsWithMessage(
      "NetflowAddin::postTask::updateNetflow, dropped increments whose ulSendedSize or ulRecvedSize is negative or "
      "above 2^63 - 1: " +
      std::to_string(list.dropped) + " \n");
  // One line per batch with the number inside it, however many increments were dropped.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 4);

  // The merge comes after the rows were checked, so a wrong total here points at the summing and
  // not at the storing.
  addin.merge(static_cast<int64_t>(ym::nowMs()) + 1);
  drainQueue();
  ymnetflowaction::AppActionSummary summary{};
  ASSERT_TRUE(facade->getAppSummary(list.app, 0, UINT64_MAX, summary));
  EXPECT_EQ(summary.send_flow, list.sent);
  EXPECT_EQ(summary.recv_flow, list.received);
  EXPECT_EQ(summary.count, kept);
}

// One bad count drops the whole increment: in {"10", "-9223372036854775808"} the valid 10 is lost
// too, leaving 30 and 40 from the last pair. In the third list, adding -1 to 5 would give 4, so
// the expected 5 shows that the bad row was left out and not summed. The largest unsigned value
// would likewise read as -1 in a signed column and turn 100 into 99.
INSTANTIATE_TEST_SUITE_P(
    Lists, ForgedByteCounts,
    ::testing::Values(
        ForgedList{"LargestUnsigned", "app.forged.max", {{"18446744073709551615", "10"}, {"100", "200"}}, 1, 100, 200},
        ForgedList{"MinusOneAndSmallestSigned",
                   "app.forged.negative",
                   {{"-1", "10"}, {"10", "-9223372036854775808"}, {"-9223372036854775808", "-1"}, {"30", "40"}},
                   3,
                   30,
                   40},
        ForgedList{"MinusOneBesideFive", "app.forged.beside", {{"-1", "0"}, {"5", "0"}}, 1, 5, 0}),
    [](const ::testing::TestParamInfo<ForgedList>& info) { return std::string(info.param.name); });

}  // namespace
