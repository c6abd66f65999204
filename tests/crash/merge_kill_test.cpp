// A merge whose process ends at each of its steps in turn: every call it
// makes through the platform seam (module lookups, file calls, each take
// and release of the database lock) and the two points of the settings
// file's write. Each step runs in a process of its own (this program again,
// through env().runProcess, so it runs on Windows as on POSIX) that ends
// there as a kill would. After every ending, the aggregates plus the detail
// not yet merged equal what was stored; after the next merge has run, the
// aggregates alone equal it: no window counted twice, none lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "db_test_env.h"
#include "fault_env.h"
#include "tasks/merge_netflow.h"
#include "tasks/privacy_log.h"
#include "query/ym_app_netflow_action.h"
#include "rel_scene.h"
#include "rel_support.h"
#include "storage/database_location.h"
#include "storage/network_action_db.h"
#include "table_rows.h"
#include "ym/clock.h"
#include "ym/platform/env.h"
#include "ymapps_control.h"
#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymevents_control.h"

namespace {

using ymtest::FaultEnv;
using ymtest::Mode;
using namespace ymnetflowaction;

const char kChildVariable[] = "YM_MERGE_KILL_CHILD";
const std::string kAppA = "com.example.a";
const std::string kAppB = "com.example.b";
const std::string kUnknown = "com.example.unknown";  // the centre does not know it
const std::string kWatermark = ymtest::kUser + "_netflow_timestamp";
constexpr int kMergedWhole = 0;
constexpr int kChildFailed = 3;
constexpr uint64_t kMostSteps = 2000;  // a walk that gets here is stuck

// The windows: three minutes, an hour ago (well inside the days kept).
struct Times {
  int64_t w0 = 0;  // the first window's start
  int64_t e1 = 0, e2 = 0, e3 = 0;
};

Times timesFrom(int64_t w0) { return Times{w0, w0 + 60'000, w0 + 120'000, w0 + 180'000}; }

std::filesystem::path settingsFile(const std::filesystem::path& home) { return home / "settings.json"; }
std::filesystem::path eventsFolder(const std::filesystem::path& home) { return home / "events"; }

// What each process sets up before it touches the database: the stand-ins
// are per process, their files are shared.
bool joinScene(const std::filesystem::path& home) {
  ymcore_ctl_set_home(home.u8string().c_str());
  ymapps_ctl_clearApps();
  if (ymapps_ctl_addApp(kAppA.c_str(), "A", nullptr, nullptr, 0) != 1) return false;
  if (ymapps_ctl_addApp(kAppB.c_str(), "B", nullptr, nullptr, 0) != 1) return false;
  return ymconfig_ctl_setStorePath(settingsFile(home).u8string().c_str()) == 1 &&
         ymevents_ctl_setFolder(eventsFolder(home).u8string().c_str()) == 1;
}

void mergeUpTo(YmAppNetflowAction& facade, int64_t end) {
  ymevents::EventQuerySession* session = openQuerySession(ymtest::kUser.c_str());
  mergeNetflows(ymtest::kUser, &facade, end, [session](PrivacyCounts& counts, int status, int64_t from, int64_t to) {
    countPrivacyEvents(session, counts, status, from, to);
  });
  if (session) session->release();
}

// The child's part: merge up to `end`, ending the process at the `step`th
// watched call (0: never). Exits with kMergedWhole when the merge ran to
// its end, with ymtest::kEndedByFault when it ended at the step.
[[noreturn]] void playChild(const std::string& text) {
  char home[1024] = {};
  long long end = 0;
  unsigned long long step = 0;
  if (std::sscanf(text.c_str(), "%lld %llu %1023[^\n]", &end, &step, home) != 3) std::_Exit(kChildFailed);
  if (!joinScene(std::filesystem::u8path(home))) std::_Exit(kChildFailed);
  auto* env = new FaultEnv(ymtest::kModuleOps | ymtest::kFileOps | ymtest::kMutexUse | ymtest::kSettingsFile);
  auto* facade = new YmAppNetflowAction(ymtest::kUser);  // its lock is made through the env: watched
  if (step > 0) env->arm(step, Mode::end);
  try {
    mergeUpTo(*facade, end);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "merge threw: %s\n", e.what());
    std::_Exit(kChildFailed);
  }
  std::_Exit(kMergedWhole);  // nothing is closed: the next process finds what a kill would leave
}

// A child part asked for in the variable is played before any test runs.
class ChildPart : public ::testing::Environment {
 public:
  void SetUp() override {
    ym::wstring asked;
    if (ym::os::env().variable(ym::os::fromUtf8(kChildVariable), asked)) playChild(ym::os::toUtf8(asked));
  }
};
[[maybe_unused]] const auto* const kChildPart = ::testing::AddGlobalTestEnvironment(new ChildPart);

NetflowActionModel detail(const std::string& appId, const std::string& domain, int64_t timestamp, uint64_t send,
                          uint64_t recv, uint16_t remotePort) {
  return ymtest::DetailRow()
      .app(appId)
      .domain(domain)
      .at(static_cast<uint64_t>(timestamp))
      .duration(1000)
      .bytes(send, recv)
      .remotePort(remotePort);
}

// Per application: bytes, connections and privacy events.
struct Totals {
  int64_t send = 0, recv = 0, count = 0, pass = 0, block = 0;
  bool operator==(const Totals& o) const {
    return send == o.send && recv == o.recv && count == o.count && pass == o.pass && block == o.block;
  }
};
std::ostream& operator<<(std::ostream& out, const Totals& t) {
  return out << "{send " << t.send << ", recv " << t.recv << ", count " << t.count << ", pass " << t.pass
             << ", block " << t.block << "}";
}

class MergeKill : public RelScene {
 protected:
  void SetUp() override {
    RelScene::SetUp();
    times_ = timesFrom((ym::nowMs() - 3'600'000) / 1000 * 1000);
  }

  // The stored history before the merge that is cut short: three windows of
  // detail, one row on the first window's last millisecond, an application
  // the centre does not know, and privacy events in each window.
  void storeHistory() {
    std::error_code ec;
    std::filesystem::remove_all(ymtest::databasePath(home_).parent_path(), ec);
    std::filesystem::remove_all(eventsFolder(home_), ec);
    std::filesystem::remove(settingsFile(home_), ec);
    ASSERT_TRUE(joinScene(home_));
    const Times& t = times_;
    {
      YmAppNetflowAction facade(ymtest::kUser);
      facade.addinDatabase().insertNetflows({
          detail(kAppA, "198.51.100.1", t.w0 + 1, 100, 200, 1001),
          detail(kAppA, "198.51.100.1", t.w0 + 2, 10, 20, 1002),
          detail(kAppB, "198.51.100.2", t.w0 + 3, 1000, 2000, 1003),
          detail(kUnknown, "198.51.100.3", t.w0 + 4, 5, 5, 1004),
          detail(kAppA, "198.51.100.4", t.e1 - 1, 1, 2, 1005),  // the first window's last millisecond
          detail(kAppA, "198.51.100.1", t.e1 + 1, 3, 4, 1006),
          detail(kAppB, "198.51.100.2", t.e2 + 1, 30, 40, 1007),
          detail(kUnknown, "198.51.100.3", t.e2 + 2, 6, 6, 1008),
      });
    }
    for (auto [status, time, app] : std::vector<std::tuple<int, int64_t, std::string>>{
             {3, t.w0 + 5, kAppA}, {4, t.w0 + 6, kAppA}, {3, t.e1 - 1, kAppB}, {3, t.e1 + 2, kAppA},
             {4, t.e2 + 2, kAppB}, {3, t.e2 + 3, kUnknown}}) {
      const std::string text = "{\"srcAppId\":\"" + app + "\"}";
      ASSERT_EQ(ymevents_ctl_addEvent(ymtest::kUser.c_str(), 4, status, time, text.c_str()), 1);
    }
    ASSERT_EQ(ymconfig_ctl_setInt64(kWatermark.c_str(), t.w0), 1);
  }

  // Everything stored, as the aggregates must hold it in the end.
  std::map<std::string, Totals> stored() const {
    return {{kAppA, {114, 226, 4, 2, 1}}, {kAppB, {1030, 2040, 2, 1, 1}}};
  }

  // This program again, merging up to `end` and ending at `step`.
  int runChild(int64_t end, uint64_t step) {
    const ym::wstring self = ym::os::env().moduleDirectoryOf(reinterpret_cast<const void*>(&playChild)) +
                             ym::os::kPathSeparator + ym::os::fromUtf8("crash_merge_kill_test");
    const std::string part = std::to_string(end) + " " + std::to_string(step) + " " + home_.u8string();
    EXPECT_TRUE(ym::os::env().setVariable(ym::os::fromUtf8(kChildVariable), ym::os::fromUtf8(part)));
    // The child lists its steps on its error output, to name the one it ended at.
    ym::os::env().setVariable(ym::os::fromUtf8("YM_FAULT_TRACE"), ym::os::fromUtf8("1"));
    int code = -100;
    const bool ran = ym::os::env().runProcess(
        self, {ym::os::fromUtf8("--gtest_filter=MergeKill.*")}, ym::os::fromUtf8((home_ / "child-out").u8string()),
        ym::os::fromUtf8((home_ / "child-err").u8string()), code);
    ym::os::env().unsetVariable(ym::os::fromUtf8(kChildVariable));
    ym::os::env().unsetVariable(ym::os::fromUtf8("YM_FAULT_TRACE"));
    EXPECT_TRUE(ran) << "error " << ym::os::env().lastError();
    if (code != kMergedWhole && code != ymtest::kEndedByFault) {
      ADD_FAILURE() << "child exit " << code << ": " << ymtest::fileBytes(home_ / "child-err");
    }
    return code;
  }

  int64_t watermark() {
    EXPECT_TRUE(joinScene(home_));  // reads the settings file again
    int64_t value = -1;
    ymconfig_ctl_getInt64(kWatermark.c_str(), &value);
    return value;
  }

  // The aggregates per application, from the file.
  static std::map<std::string, Totals> aggregates(ymtest::RawDb& db, const std::string& table) {
    std::map<std::string, Totals> out;
    const std::string flags = table == "app_action_note" ? "total(pass), total(block)" : "0, 0";
    for (const std::string& row : db.rows("SELECT appid, total(send_flow), total(recv_flow), total(count), " + flags +
                                          " FROM " + table + " GROUP BY appid")) {
      std::istringstream fields(row);
      std::string app;
      double send = 0, recv = 0, count = 0, pass = 0, block = 0;
      fields >> app >> send >> recv >> count >> pass >> block;
      out[app] = Totals{int64_t(send), int64_t(recv), int64_t(count), int64_t(pass), int64_t(block)};
    }
    return out;
  }

  // Right after the ending: every window is in the aggregates whole or not
  // at all, and the aggregates plus the detail after the newest merged
  // window hold each byte once.
  void expectNothingCountedTwiceOrLost(const std::string& where) {
    ymtest::RawDb db(ymtest::databasePath(home_).u8string(), makeDatabaseKey(ymtest::kUser));
    ASSERT_EQ(db.text("PRAGMA integrity_check"), "ok") << where;
    const auto apps = aggregates(db, "app_action_note");
    const auto domains = aggregates(db, "domain_action_note");
    EXPECT_EQ(apps.count(kUnknown), 0u) << where;
    const std::string newest = db.text("SELECT max(timestamp) FROM app_action_note");
    const std::string after = newest.empty() ? "1" : "timestamp > " + newest;
    for (const std::string& app : {kAppA, kAppB}) {
      const Totals merged = apps.count(app) ? apps.at(app) : Totals{};
      const Totals byDomain = domains.count(app) ? domains.at(app) : Totals{};
      EXPECT_EQ(byDomain.send, merged.send) << app << " " << where;
      EXPECT_EQ(byDomain.recv, merged.recv) << app << " " << where;
      const std::string pending = " FROM netflow_action_note WHERE appid = '" + app + "' AND " + after;
      const int64_t send = std::atoll(db.text("SELECT total(send_flow)" + pending).c_str());
      const int64_t recv = std::atoll(db.text("SELECT total(recv_flow)" + pending).c_str());
      EXPECT_EQ(merged.send + send, stored().at(app).send) << app << " " << where;
      EXPECT_EQ(merged.recv + recv, stored().at(app).recv) << app << " " << where;
    }
  }

  // The next process merges everything; then the aggregates alone hold it.
  void expectTheNextMergeCompletesTheHistory(const std::string& where) {
    ASSERT_TRUE(joinScene(home_));
    {
      YmAppNetflowAction facade(ymtest::kUser);
      mergeUpTo(facade, times_.e3);
    }
    ymtest::RawDb db(ymtest::databasePath(home_).u8string(), makeDatabaseKey(ymtest::kUser));
    EXPECT_EQ(aggregates(db, "app_action_note"), stored()) << where;
    const auto domains = aggregates(db, "domain_action_note");
    for (const std::string& app : {kAppA, kAppB}) {
      ASSERT_EQ(domains.count(app), 1u) << where;
      EXPECT_EQ(domains.at(app).send, stored().at(app).send) << app << " " << where;
      EXPECT_EQ(domains.at(app).recv, stored().at(app).recv) << app << " " << where;
    }
    EXPECT_EQ(db.text("SELECT count(*) FROM netflow_action_note"), "0") << where;
    EXPECT_EQ(watermark(), times_.e3) << where;
  }

  // Ends the merge up to `end` at every step in turn; `prepare` sets the
  // scene before each.
  void walk(int64_t end, const std::function<void()>& prepare) {
    uint64_t step = 1;
    for (; step <= kMostSteps; ++step) {
      prepare();
      if (HasFatalFailure()) return;
      const int code = runChild(end, step);
      if (code == kMergedWhole) break;  // the step lies past the merge's end
      if (code != ymtest::kEndedByFault) return;
      const std::string where = "ended at step " + std::to_string(step) + " (" + stepName(step) + ")";
      const int64_t mark = watermark();
      EXPECT_TRUE(mark == times_.w0 || mark == times_.e1 || mark == end) << where << ": watermark " << mark;
      expectNothingCountedTwiceOrLost(where);
      expectTheNextMergeCompletesTheHistory(where);
      if (HasFailure()) return;
    }
    ASSERT_LE(step, kMostSteps);
    EXPECT_GT(step, 20u) << "too few steps: the seam is not seen";
    RecordProperty("steps", std::to_string(step - 1));
    std::printf("merge ended at each of %llu steps\n", static_cast<unsigned long long>(step - 1));
  }

  // The step's call, from the child's list of its steps.
  std::string stepName(uint64_t step) const {
    std::ifstream err(home_ / "child-err");
    const std::string prefix = "fault-env " + std::to_string(step) + " ";
    std::string line, last;
    while (std::getline(err, line)) {
      if (line.rfind(prefix, 0) == 0) last = line.substr(prefix.size());
    }
    return last;
  }

  Times times_;
};

TEST_F(MergeKill, AFirstMergeEndedAtAnyStepCountsEveryWindowOnce) {
  walk(times_.e1, [this] { storeHistory(); });
}

// The watermark of the first window never reached the settings store; the
// merge after it is the one cut short.
TEST_F(MergeKill, AMergeAfterALostWatermarkEndedAtAnyStepCountsEveryWindowOnce) {
  walk(times_.e2, [this] {
    storeHistory();
    if (HasFatalFailure()) return;
    {
      YmAppNetflowAction facade(ymtest::kUser);
      mergeUpTo(facade, times_.e1);
    }
    ASSERT_EQ(ymconfig_ctl_setInt64(kWatermark.c_str(), times_.w0), 1);
  });
}

}  // namespace
