// The demo's session (demo_session.h).
#include "scenario/demo_session.h"

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "failure.h"
#include "process/addin_module.h"
#include "process/session_control.h"
#include "query/query_session.h"
#include "scenario/demo_scene.h"
#include "scenario/json_fields.h"
#include "scenario/published_list.h"
#include "scenario/scene.h"
#include "scenario/time_values.h"
#include "ym/clock.h"
#include "ymconfig_control.h"
#include "ymnetflowaction/merge_notification.h"
#include "ymusers_control.h"

namespace netflowhost {

namespace {

constexpr char kDemoUser[] = "demo-user";
constexpr int kRoundsPerSecond = 2;
constexpr int32_t kMergeNotification = ymnetflowaction::kMergeNowNotification;

// The session starts in a millisecond of its own: every snapshot of the
// first file pass lies before it and every row the session stores after it.
uint64_t nextMillisecond() {
  const int64_t last = ym::nowMs();
  while (ym::nowMs() <= last) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return static_cast<uint64_t>(last) + 1;
}

void settleOrFail(const char* what) {
  if (!settle()) throw RunError(std::string("demo: the add-in's queue did not finish ") + what);
}

// The home entered, the applications with their files, the geolocation
// table and the user signed in.
void setDemoScene(const ProductHome& where) {
  enterProductHome(where);
  clearPublishedList();
  writeDemoFiles(where.home);
  addApps(demoApps(), where.home, "demo apps");
  addGeo(demoGeo(), "demo geo");
  ymusers_ctl_signIn(kDemoUser);
}

// `seconds` of increment lists, kRoundsPerSecond a second, each handed to
// the add-in; halfway, the privacy events and the grown folders.
void publishDemoRounds(const AddinExports& addin, const ProductHome& where, uint64_t seconds, uint64_t sessionStart,
                       std::ostream& notes) {
  const int32_t bias = Moment::now().biasMinutes;
  std::vector<DemoConnection> connections = demoConnections(static_cast<int64_t>(sessionStart));
  std::mt19937 random(20240501);
  const int rounds = static_cast<int>(seconds) * kRoundsPerSecond;
  const auto interval = std::chrono::milliseconds(1000 / kRoundsPerSecond);
  notes << "publishing " << rounds << " rounds of increments over " << seconds << " s ...\n" << std::flush;
  for (int round = 0; round < rounds; ++round) {
    const auto next = std::chrono::steady_clock::now() + interval;
    if (!publishList(dumpJson(demoIncrements(connections, random, bias)))) {
      throw RunError("demo: the key-value store refused an increment list");
    }
    addin.updateNetflow();
    if (round == rounds / 2) {
      addEvents(demoEvents(), kDemoUser, Moment::now(), "demo events");
      growDemoData(where.home);
    }
    std::this_thread::sleep_until(next);
  }
  settleOrFail("after the increments");
}

// The history since `sessionStart` as a query session of the add-in reads
// it now.
Report readDemoHistory(const AddinExports& addin, uint64_t sessionStart) {
  auto facade = openSession(addin, "demo");
  return collectReport(*facade.get(), kDemoUser, sessionStart, static_cast<uint64_t>(ym::nowMs()) + 1, std::nullopt);
}

// The trends of `live` in `report`, and the note that says so.
void takeLiveTrends(Report& report, const Report& live) {
  report.bucketSize = live.bucketSize;
  for (AppLine& app : report.apps) {
    for (const AppLine& before : live.apps) {
      if (before.id != app.id) continue;
      app.trend = before.trend;
      app.trendFromMerges = before.trendFromMerges;
      app.trendFromDetail = before.trendFromDetail;
    }
  }
  report.trendNote = "trends are the live view of the session's detail rows, taken before the merge; install "
                     "and data are their growth during the session";
}

}  // namespace

Report playDemoSession(const ProductHome& where, uint64_t seconds, std::ostream& notes) {
  setDemoScene(where);
  const AddinExports& addin = loadAddin();

  // The start task measures the folders once and seeds the merge window.
  addin.initialize();
  settleOrFail("after initialize");
  const uint64_t sessionStart = nextMillisecond();
  publishDemoRounds(addin, where, seconds, sessionStart, notes);

  // The merge stamps its aggregates with its own time, so the trends of a
  // session this short are taken from the detail rows before it, as a live
  // view would show them.
  const Report live = readDemoHistory(addin, sessionStart);

  ymconfig_ctl_notify(kMergeNotification);
  settleOrFail("after the merge");
  // A restart measures the folders again, which gives the size changes.
  addin.stop();
  addin.initialize();
  settleOrFail("after the restart");

  Report report = readDemoHistory(addin, sessionStart);
  takeLiveTrends(report, live);
  return report;
}

}  // namespace netflowhost
