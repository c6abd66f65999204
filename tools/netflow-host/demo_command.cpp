// `netflow-host demo`: a whole product session in a few seconds, then the
// report the product's user interface would show for it.
#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include "command_line/arguments.h"
#include "commands.h"
#include "failure.h"
#include "process/addin_module.h"
#include "process/product_home.h"
#include "process/session_control.h"
#include "query/query_session.h"
#include "report/report.h"
#include "report/report_text.h"
#include "scenario/demo_scene.h"
#include "scenario/json_fields.h"
#include "scenario/published_list.h"
#include "scenario/scene.h"
#include "scenario/time_values.h"
#include "views/view_commands.h"
#include "ym/clock.h"
#include "ymconfig_control.h"
#include "ymnetflowaction/merge_notification.h"
#include "ymusers_control.h"

namespace netflowhost {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr char kDemoUser[] = "demo-user";
constexpr char kDemoSeed[] = "S-1-5-21-4242";
constexpr uint64_t kDefaultSeconds = 4;
constexpr uint64_t kLongestSeconds = 60;
constexpr int kRoundsPerSecond = 2;
constexpr int32_t kMergeNotification = ymnetflowaction::kMergeNowNotification;

// Passed (status 3) and blocked (status 4) privacy accesses, per app.
json demoEvents() {
  const std::vector<std::tuple<const char*, int, int>> counts{
      {"app.browser", 3, 1}, {"app.mail", 2, 0}, {"app.chat", 4, 2}, {"app.music", 1, 0}, {"app.drive", 2, 1}};
  json events = json::array();
  for (const auto& [app, passed, blocked] : counts) {
    const std::string detail = dumpJson(json{{"srcAppId", app}});
    for (int i = 0; i < passed; ++i) events.push_back({{"source", 4}, {"status", 3}, {"time", "@now"}, {"detail", detail}});
    for (int i = 0; i < blocked; ++i) events.push_back({{"source", 4}, {"status", 4}, {"time", "@now"}, {"detail", detail}});
  }
  return events;
}

// The session starts in a millisecond of its own: every snapshot of the
// first file pass lies before it and every row the session stores after it.
uint64_t nextMillisecond() {
  const int64_t last = ym::nowMs();
  while (ym::nowMs() <= last) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return static_cast<uint64_t>(last) + 1;
}

// `text` as one word a shell reads back unchanged (single quotes where it
// holds more than letters, digits and path punctuation).
std::string shellWord(const std::string& text) {
  std::string safe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
  if (ym::os::kPathSeparator != '/') safe += '\\';  // Windows paths, for its own shell
  if (!text.empty() && text.find_first_not_of(safe) == std::string::npos) return text;
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void settleOrFail(const char* what) {
  if (!settle()) throw RunError(std::string("demo: the add-in's queue did not finish ") + what);
}

}  // namespace

int demoCommand(const CommandLine& line) {
  const uint64_t seconds = line.number("--seconds").value_or(kDefaultSeconds);
  if (seconds == 0 || seconds > kLongestSeconds) throw UsageError("demo: --seconds must be 1 to 60");
  const bool asJson = line.flags.count("--json") != 0;
  const Language language = languageOption(line);  // refused before the session, not after it
  std::ostream& notes = asJson ? std::cerr : std::cout;

  ProductHome where;
  where.home = line.value("--home") ? absoluteFolder(*line.value("--home")) : makeTemporaryHome("netflow-demo");
  where.seed = kDemoSeed;
  notes << "netflow-host demo: product home " << where.home.u8string() << "\n";

  enterProductHome(where);
  clearPublishedList();
  writeDemoFiles(where.home);
  addApps(demoApps(), where.home, "demo apps");
  addGeo(demoGeo(), "demo geo");
  ymusers_ctl_signIn(kDemoUser);
  const AddinExports& addin = loadAddin();

  // The start task measures the folders once and seeds the merge window.
  addin.initialize();
  settleOrFail("after initialize");
  const uint64_t sessionStart = nextMillisecond();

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

  // The merge stamps its aggregates with its own time, so the trends of a
  // session this short are taken from the detail rows before it, as a live
  // view would show them.
  Report live;
  {
    auto facade = openSession(addin, "demo");
    live = collectReport(*facade.get(), kDemoUser, sessionStart, static_cast<uint64_t>(ym::nowMs()) + 1, std::nullopt);
  }

  ymconfig_ctl_notify(kMergeNotification);
  settleOrFail("after the merge");
  // A restart measures the folders again, which gives the size changes.
  addin.stop();
  addin.initialize();
  settleOrFail("after the restart");

  auto facade = openSession(addin, "demo");
  Report report = collectReport(*facade.get(), kDemoUser, sessionStart, static_cast<uint64_t>(ym::nowMs()) + 1, std::nullopt);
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
  if (asJson) {
    json out = reportJson(report);
    out["home"] = where.home.u8string();
    std::cout << dumpJson(out) << std::endl;
  } else {
    std::cout << "\n";
    // Zone names in the reader's language; JSON keeps the stored texts.
    printReport(std::cout, withZoneNames(report, language), TextOptions{line.flag("--utc")});
    // The program as it was run here: it need not be on PATH.
    const std::string program =
        ym::os::toUtf8(programFolder()) + std::string(1, static_cast<char>(ym::os::kPathSeparator)) + "netflow-host";
    std::cout << "Files of this run: " << where.home.u8string() << "\n"
              << "Report again: " << shellWord(program) << " report --home " << shellWord(where.home.u8string())
              << "\n";
  }
  return kExitOk;
}

}  // namespace netflowhost
