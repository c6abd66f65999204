// The host side of updateNetflow and the ingestion task's guards.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "addin_scene.h"
#include "netflow_addin.h"
#include "ymcore_control.h"
#include "ymusers_control.h"

using ymnetflowaction::NetflowAddin;

namespace {

const char kStore[] = "com.tarnwick.netflow";
const char kListKey[] = "netflow-realtime-list-inc";
const char kDroppedLine[] = "NetflowAddin::postTask return action \n";
const char kBatchLine[] = "NetflowAddin::postTask::updateNetflow \n";

const std::string kOneIncrement =
    R"([{"softwareID":"app.one","ulSendedSize":10,"ulRecvedSize":20,"ulSendRate":0,"ulRecvRate":0,)"
    R"("pid":7,"timestamp":0,"ipFamily":2,"protocol":6,"localIP":"10.0.0.2","localPort":5000,)"
    R"("remoteIP":"10.1.2.3","remotePort":443}])";

size_t readerCalls() {
  size_t calls = 0;
  for (const LogRecord& r : recentLog()) calls += r.function == "getRealtimeNetFlowInc";
  return calls;
}

class UpdateNetflowTest : public AddinScene {
 protected:
  void SetUp() override {
    AddinScene::SetUp();
    ASSERT_TRUE(ymcore_ctl_clear_store(kStore, nullptr));
  }
  void TearDown() override {
    ymcore_ctl_clear_store(kStore, nullptr);
    AddinScene::TearDown();
  }
  static void publish(const std::string& text) {
    ASSERT_TRUE(ymcore_ctl_publish(kStore, kListKey, text.data(), text.size()));
  }
  static void signIn(const char* userId) {
    ymusers_ctl_signIn(userId);
    ASSERT_EQ(ymusers_ctl_flush(10000), 1);
  }
};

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
  EXPECT_EQ(readerCalls(), 1u);
  EXPECT_EQ(countMessage(kBatchLine), 0u);
  EXPECT_EQ(countMessage(kDroppedLine), 0u);
}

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
  std::shared_future<void> released = release.get_future().share();
  addin.post([released] { released.wait_for(std::chrono::seconds(10)); });
  addin.updateNetflow();
  ymusers_ctl_signOut();
  ASSERT_EQ(ymusers_ctl_flush(10000), 1);
  release.set_value();
  drainQueue();

  const auto lines = recordsWithMessage(kDroppedLine);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 2);
  EXPECT_EQ(countMessage(kBatchLine), 0u);
}

}  // namespace
