// The built add-in module, loaded as a host loads it, driven through its
// four exports against the stand-in libraries.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ym/clock.h"
#include "ym/platform/env.h"
#include "ym/refptr.h"
#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymevents_control.h"
#include "ymnetflowaction/appnetflowaction.h"
#include "ymusers_control.h"

#include "log_records.h"
#include "stand_in_scene.h"

namespace {

using VoidExport = void (*)();
using OpenQuerySessionExport = ymnetflowaction::AppNetflowAction* (*)();

constexpr uint32_t kWaitMs = 10000;
const char kStore[] = "com.tarnwick.netflow";
const char kListKey[] = "netflow-realtime-list-inc";

using ymtest::LogRecord;
using ymtest::parseLog;

// The lines the lifecycle itself writes; the work a session runs (merge,
// timers, file pass) writes lines of its own that this view leaves out.
std::vector<LogRecord> lifecycleLines(const std::vector<LogRecord>& records) {
  static const std::set<std::string> functions{"initialize", "stop", "updateNetflow", "NetflowAddin::start",
                                               "NetflowAddin::closeDb"};
  std::vector<LogRecord> out;
  for (const LogRecord& r : records) {
    if (functions.count(r.function)) out.push_back(r);
  }
  return out;
}

// The lifecycle lines of each writer, in its own order: the exports write
// theirs on the calling thread, the tasks theirs on the queue's worker.
// Lines of different threads have no order between them.
struct LinesByThread {
  std::vector<LogRecord> caller;
  std::vector<LogRecord> worker;
};

LinesByThread lifecycleLinesByThread(const std::vector<LogRecord>& records) {
  static const std::set<std::string> exports{"initialize", "stop", "updateNetflow"};
  LinesByThread out;
  for (const LogRecord& r : lifecycleLines(records)) (exports.count(r.function) ? out.caller : out.worker).push_back(r);
  return out;
}

class ExportsSessionTest : public ymtest::StandInScene {
 protected:
  ExportsSessionTest() : StandInScene("ym-e2e-", kWaitMs) {}

  void SetUp() override {
    StandInScene::SetUp();
    ASSERT_TRUE(ymcore_ctl_set_log_file((home_ / "product.log").u8string().c_str()));
    ASSERT_TRUE(ymcore_ctl_clear_store(kStore, nullptr));

    auto& env = ym::os::env();
    module_ = env.loadModule(ym::os::fromUtf8(YM_ADDIN_MODULE_PATH));
    ASSERT_NE(module_, nullptr) << YM_ADDIN_MODULE_PATH;
    initialize_ = reinterpret_cast<VoidExport>(env.findExport(module_, "initialize"));
    stop_ = reinterpret_cast<VoidExport>(env.findExport(module_, "stop"));
    updateNetflow_ = reinterpret_cast<VoidExport>(env.findExport(module_, "updateNetflow"));
    openQuerySession_ = reinterpret_cast<OpenQuerySessionExport>(env.findExport(module_, "openQuerySession"));
    ASSERT_TRUE(initialize_ && stop_ && updateNetflow_ && openQuerySession_);
  }

  void beforeHomeRemoved() override {
    ymcore_ctl_set_log_file(nullptr);
    ymcore_ctl_clear_store(kStore, nullptr);
  }

  static void signIn(const char* userId) {
    ymusers_ctl_signIn(userId);
    ASSERT_EQ(ymusers_ctl_flush(kWaitMs), 1);
  }

  std::string logFileText() const {
    std::ifstream in(home_ / "product.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  ym::os::ModuleHandle module_ = nullptr;
  VoidExport initialize_ = nullptr;
  VoidExport stop_ = nullptr;
  VoidExport updateNetflow_ = nullptr;
  OpenQuerySessionExport openQuerySession_ = nullptr;
};

TEST_F(ExportsSessionTest, LoadingHoldsTheTwoNamedMutexes) {
  EXPECT_NE(ym::os::env().openNamedMutex(YM_W("moorgate"), ym::os::MutexRights::synchronize), nullptr);
  EXPECT_NE(ym::os::env().openNamedMutex(YM_W("ravelin"), ym::os::MutexRights::synchronize), nullptr);
  // Loading does nothing else: nobody registered with the centres yet.
  EXPECT_EQ(ymusers_ctl_observerCount(), 0);
  EXPECT_EQ(ymconfig_ctl_observerCount(), 0);
}

TEST_F(ExportsSessionTest, InitializeStopSessionWritesExactlyItsLines) {
  signIn("alice");
  initialize_();
  settle();
  EXPECT_EQ(ymusers_ctl_observerCount(), 1);
  EXPECT_EQ(ymconfig_ctl_observerCount(), 1);
  EXPECT_EQ(ymevents_ctl_liveSessions(), 1);
  stop_();
  settle();
  EXPECT_EQ(ymevents_ctl_liveSessions(), 0);

  // One order across the two threads here: the session settled between
  // initialize and stop, and the closing lines follow the stop task that
  // the stop export posted after its own line.
  const std::vector<LogRecord> expected{
      {2, "initialize", "ymnetflowaction: initialize  \n"},
      {2, "stop", "ymnetflowaction: stop  \n"},
      {2, "NetflowAddin::closeDb", "close log db  \n"},
      {2, "NetflowAddin::closeDb", "close app netflow action db  \n"},
  };
  EXPECT_EQ(lifecycleLines(parseLog(ymcore_ctl_recent_log())), expected);
  EXPECT_EQ(lifecycleLines(parseLog(logFileText())), expected);
}

TEST_F(ExportsSessionTest, InitializeWithoutUserAndStopBeforeStart) {
  stop_();
  initialize_();
  initialize_();
  settle();
  // The first start task may run, and log, before the second initialize
  // has logged.
  const LinesByThread lines = lifecycleLinesByThread(parseLog(ymcore_ctl_recent_log()));
  EXPECT_EQ(lines.caller, (std::vector<LogRecord>{
                              {2, "stop", "ymnetflowaction: stop  \n"},
                              {2, "initialize", "ymnetflowaction: initialize  \n"},
                              {2, "initialize", "ymnetflowaction: initialize  \n"},
                          }));
  EXPECT_EQ(lines.worker, (std::vector<LogRecord>{
                              {2, "NetflowAddin::start", "NetflowAddin::start currentUserId is empty!! \n"},
                              {2, "NetflowAddin::start", "NetflowAddin::start currentUserId is empty!! \n"},
                          }));
}

TEST_F(ExportsSessionTest, QuerySessionNeedsNoInitialize) {
  signIn("alice");
  ymnetflowaction::AppNetflowAction* facade = openQuerySession_();
  ASSERT_NE(facade, nullptr);
  facade->addRef();
  EXPECT_EQ(facade->release(), 1);  // the last reference ends it
  // Never referenced: a release alone ends it too.
  ASSERT_NE(facade = openQuerySession_(), nullptr);
  EXPECT_EQ(facade->release(), 1);
  // The add-in's own object was never made: nobody registered.
  EXPECT_EQ(ymusers_ctl_observerCount(), 0);
  EXPECT_EQ(ymconfig_ctl_observerCount(), 0);
}

TEST_F(ExportsSessionTest, PublishedIncrementsReachTheQuerySession) {
  signIn("alice");
  initialize_();
  settle();

  const std::string list =
      R"([{"softwareID":"app.one","ulSendedSize":10,"ulRecvedSize":20,"ulSendRate":0,"ulRecvRate":0,)"
      R"("pid":7,"timestamp":0,"ipFamily":2,"protocol":6,"localIP":"10.0.0.2","localPort":5000,)"
      R"("remoteIP":"10.1.2.3","remotePort":443}])";
  ASSERT_TRUE(ymcore_ctl_publish(kStore, kListKey, list.data(), list.size()));
  updateNetflow_();
  settle();

  auto facade = Ym::RefPtr<ymnetflowaction::AppNetflowAction>::adopt(openQuerySession_());
  ASSERT_TRUE(facade);
  auto rows = Ym::RefPtr<ymnetflowaction::AppNetflowArray>::adopt(
      facade->getNetflows("app.one", 0, static_cast<uint64_t>(ym::nowMs()) + 60000));
  ASSERT_TRUE(rows) << ymcore_ctl_recent_log();
  ASSERT_EQ(rows->size(), 1);
  const ymnetflowaction::AppNetflow* row = rows->at(0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->sendFlow(), 10u);
  EXPECT_EQ(row->recvFlow(), 20u);
  EXPECT_EQ(row->remotePort(), 443);
  rows.reset();
  facade.reset();

  stop_();
  settle();
  const auto lines = lifecycleLines(parseLog(ymcore_ctl_recent_log()));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], (LogRecord{2, "updateNetflow", "ymnetflowaction: updateNetflow  \n"}));
}

}  // namespace
