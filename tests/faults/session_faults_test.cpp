// Module lookups made to fail, one at a time, through whole sessions of the
// add-in: start, ingestion, merge, file pass, a query, stop. Each walk runs
// in a child process (the add-in's object lives as long as its process);
// the child reports through its exit code.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "rel_scene.h"
#include "addin/facade_factory.h"
#include "fault_env.h"
#include "addin/netflow_addin.h"
#include "process_testing.h"
#include "query/ym_app_netflow_action.h"
#include "rel_support.h"
#include "storage/network_action_storage.h"
#include "ym/clock.h"
#include "ymcore_control.h"
#include "ymusers_control.h"

namespace {

using ymtest::FaultEnv;
using ymtest::Mode;
using ym::os::testing::ChildProcess;
using ymnetflowaction::NetflowAddin;

const char kStore[] = "com.tarnwick.netflow";
const char kListKey[] = "netflow-realtime-list-inc";
const char kOneIncrement[] =
    R"([{"softwareID":"app.one","ulSendedSize":10,"ulRecvedSize":20,"pid":7,"timestamp":0,"ipFamily":2,)"
    R"("protocol":6,"localIP":"10.0.0.2","localPort":5000,"remoteIP":"10.1.2.3","remotePort":443}])";
constexpr size_t kSentinels = 3;

// Exit codes of a walking child.
enum : int { kPassed = 0, kQueueStuck = 2, kRowsLost = 3, kEscaped = 4, kNoUser = 5 };

bool drained() { return ymcore_ctl_drain(10000) && ymcore_ctl_drain(10000); }

// One session, as the host drives it; false when the queue got stuck.
bool oneSession() {
  NetflowAddin& addin = NetflowAddin::instance();
  addin.start();
  if (!drained()) return false;
  ymcore_ctl_publish(kStore, kListKey, kOneIncrement, sizeof kOneIncrement - 1);
  addin.updateNetflow();
  addin.merge(static_cast<int64_t>(ym::nowMs()) + 1);
  addin.postFilePass();
  if (!drained()) return false;
  if (ymnetflowaction::YmAppNetflowAction* query = ymnetflowaction::newAppNetflowAction()) {
    ymnetflowaction::AppActionSummary summary{};
    try {
      query->getAppSummary("app.one", 0, UINT64_MAX, summary);
    } catch (const std::system_error&) {
    }
    query->release();
  }
  addin.stop();
  return drained();
}

bool escapedAnything() {
  for (const LogRecord& r : recentLog()) {
    if (r.message.find(" failed: ") != std::string::npos) return true;
  }
  return false;
}

// The child's walk: sessions with the `first`..`last` watched call failing
// (one per session), or a count of the watched calls of one session when
// `last` is 0 (written to `countFile`). The failing env stays installed
// until the process ends: timer threads may still be leaving.
int walk(const std::filesystem::path& home, uint64_t first, uint64_t last, Mode mode,
         const std::filesystem::path& countFile) {
  ymusers_ctl_signIn(ymtest::kUser.c_str());
  if (ymusers_ctl_flush(10000) != 1) return kNoUser;
  {
    ymnetflowaction::NetworkActionStorage storage(ymtest::kUser);
    storage.db()->insertAppActions(ymtest::appActionRows("sentinel", kSentinels, ym::nowMs()));
  }
  const ymtest::RawView view(ymtest::databasePath(home));
  const int64_t sentinels = view.count("app_action_note", "appid = 'sentinel'");
  auto* env = new FaultEnv(ymtest::kModuleOps);
  NetflowAddin::instance();  // its own lookups are walked by the first child alone
  if (last == 0) {
    const uint64_t before = env->watchedCalls();
    if (!oneSession()) return kQueueStuck;
    std::ofstream(countFile) << env->watchedCalls() - before;
    return kPassed;
  }
  for (uint64_t n = first; n <= last; ++n) {
    env->arm(n, mode);
    if (!oneSession()) return kQueueStuck;
    env->disarm();
    if (view.count("app_action_note", "appid = 'sentinel'") != sentinels) {
      std::fprintf(stderr, "sentinel rows lost at step %llu\n", static_cast<unsigned long long>(n));
      return kRowsLost;
    }
  }
  return escapedAnything() ? kEscaped : kPassed;
}

class SessionFaults : public RelScene {
 protected:
  int runChild(uint64_t first, uint64_t last, Mode mode) {
    const auto home = home_;
    const auto countFile = home_ / "watched-calls";
    ChildProcess child([&](const std::function<void()>&) { return walk(home, first, last, mode, countFile); });
    return child.wait();
  }
  uint64_t callsPerSession() {
    EXPECT_EQ(runChild(0, 0, Mode::transient), kPassed);
    uint64_t calls = 0;
    std::ifstream(home_ / "watched-calls") >> calls;
    return calls;
  }
};

// Every lookup of a session fails once, in turn; the next session runs on.
TEST_F(SessionFaults, EveryModuleLookupOfASessionMayFailOnce) {
  const uint64_t calls = callsPerSession();
  ASSERT_GT(calls, 20u);
  // Under a sanitizer every session is slow: visit a stride of the calls.
  const uint64_t last = ymtest::sanitized() ? std::min<uint64_t>(calls, 40) : calls;
  EXPECT_EQ(runChild(1, last, Mode::transient), kPassed) << "of " << calls << " lookups";
  RecordProperty("lookups_per_session", std::to_string(calls));
}

// From some lookup on, the libraries look gone for the rest of the session.
TEST_F(SessionFaults, TheLibrariesMayVanishAtAnyLookup) {
  const uint64_t calls = callsPerSession();
  ASSERT_GT(calls, 20u);
  const uint64_t stride = ymtest::sanitized() ? calls / 6 + 1 : calls / 24 + 1;
  for (uint64_t n = 1; n <= calls; n += stride) {
    EXPECT_EQ(runChild(n, n, Mode::persistent), kPassed) << "from lookup " << n << " of " << calls;
  }
}

// The add-in's own object meeting missing libraries while it is made.
TEST_F(SessionFaults, TheFirstLookupsMayFail) {
  for (uint64_t n = 1; n <= 8; ++n) {
    const auto home = home_;
    ChildProcess child([&](const std::function<void()>&) {
      ymusers_ctl_signIn(ymtest::kUser.c_str());
      if (ymusers_ctl_flush(10000) != 1) return int(kNoUser);
      auto* env = new FaultEnv(ymtest::kModuleOps);
      env->arm(n, Mode::transient);
      NetflowAddin::instance();
      env->disarm();
      return oneSession() ? (escapedAnything() ? int(kEscaped) : int(kPassed)) : int(kQueueStuck);
    });
    EXPECT_EQ(child.wait(), kPassed) << "lookup " << n;
  }
}

}  // namespace
