// `netflow-host report`: a user's history as the product's interface
// shows it, read from an existing database only.
#include <algorithm>
#include <iostream>

#include "archive/period_report.h"
#include "command_line/time_range.h"
#include "commands.h"
#include "failure.h"
#include "query/reading_session.h"
#include "names/report_names.h"
#include "report/host_report.h"
#include "report/peer_names.h"
#include "report/report.h"
#include "report/report_csv.h"
#include "report/report_text.h"
#include "scenario/json_fields.h"
#include "scenario/recorded_apps.h"
#include "ym/clock.h"
#include "views/view_commands.h"
#include "ymapps_control.h"

namespace netflowhost {

namespace {

// An --app the history has no rows of, and the centre does not list, is a
// mistake (a misspelt id): a report of zeros would hide it.
void requireKnownApp(ymnetflowaction::AppNetflowAction& facade, const std::string& appId) {
  // Rows in the history are enough on their own, so an application that has since been uninstalled
  // can still be reported.
  const std::vector<std::string> withRows = applicationsWithRows(facade);
  if (std::find(withRows.begin(), withRows.end(), appId) != withRows.end()) return;
  // The centre or its list may be null; then the history alone decides, and an id without rows is
  // refused.
  if (ymapps::LocalAppList* installed = GetLocalAppCenterEx() ? GetLocalAppCenterEx()->installedApps() : nullptr) {
    for (int32_t i = 0; i < installed->count(); ++i) {
      ymapps::LocalAppInfo* app = installed->item(i);
      if (app && app->id() && appId == app->id()) return;
    }
  }
  // Keeps the message readable on a long history: with 23 applications, 20 ids are printed, then
  // "(and 3 more)".
  constexpr size_t kShown = 20;
  std::string known;
  for (size_t i = 0; i < withRows.size() && i < kShown; ++i) known += "\n  " + withRows[i];
  if (withRows.size() > kShown) known += "\n  (and " + std::to_string(withRows.size() - kShown) + " more)";
  throw RunError("report: no application \"" + appId + "\" in this history; " +
                 (withRows.empty() ? std::string("it holds no application with rows") : "applications with rows:" + known));
}

}  // namespace

// Refuses conflicting options before any history is entered, so a usage mistake costs no database
// access. A request by period then takes its own path and returns early. Otherwise the report is
// collected once, given its learnt names, cut to the wanted hosts and only then grouped or
// printed, so the output formats start from the same data.
int reportCommand(const CommandLine& line) {
  if (line.flag("--json") && line.flag("--csv")) throw UsageError("report: --json and --csv exclude each other");
  if (line.flag("--by-host") && (line.has("--html") || line.has("--svg"))) {
    throw UsageError("report: --by-host is text, --json or --csv; the page and the charts show each application's peers");
  }
  // An empty pattern is refused here rather than passed on to the filter as if it were a choice of
  // peers.
  if (line.has("--host") && line.value("--host").value_or("").empty()) {
    throw UsageError("report: --host needs a pattern (a name or an address; * and ? match any text and one character)");
  }
  const Language language = languageOption(line);
  const bool byPeer = line.has("--host") || line.flag("--by-host");
  // By period: from the archive, which the report fills first.
  const uint64_t now = static_cast<uint64_t>(ym::nowMs());
  // The same `now` serves the period request, the period report and the default time range, so one
  // run can't straddle two instants.
  if (const auto periods = periodRequestOf(line, now)) {
    if (byPeer) {
      throw UsageError("report: --host and --by-host choose and group peers; the views by period count "
                       "applications and zones");
    }
    if (line.has("--svg")) throw UsageError("report: --svg draws the report's charts; the periods' page is --html");
    const UserHistory history = enterUserHistory(line);
    knowRecordedApps(history.where.home);
    // The session is needed just for this check and ends with the block, before reportPeriods
    // starts its own work.
    if (periods->app) {
      auto facade = openReadingSession(history.user, history.file, "report");
      readOrFail("report", history.file, [&] { requireKnownApp(*facade.get(), *periods->app); });
    }
    return reportPeriods(line, history, *periods, now);
  }
  const TimeRange range =
      parseTimeRange("report", line.value("--from"), line.value("--to"), now);
  const UserHistory history = enterUserHistory(line);
  knowRecordedApps(history.where.home);
  auto facade = openReadingSession(history.user, history.file, "report");
  Report report = readOrFail("report", history.file, [&] {
    // Comes before collecting, so a misspelt id ends in an error that lists the known ones instead
    // of an empty report.
    if (const auto onlyApp = line.value("--app")) requireKnownApp(*facade.get(), *onlyApp);
    return collectReport(*facade.get(), history.user, range.start, range.end, line.value("--app"));
  });
  NamesNotice namesNotice("report", std::cerr);
  // Must precede the --host filter: the pattern may be a name, and names learnt later could not be
  // matched. Notices go to stderr, which keeps JSON and CSV on stdout parseable.
  addLearntNames(report, history.file, history.user, namesNotice);
  if (const auto pattern = line.value("--host")) {
    keepHosts(report, *pattern);
    // Kept in the report so that the text output can say that application totals still cover all
    // peers, not just the matching ones.
    report.hostPattern = *pattern;
  }
  const bool pictures = line.has("--html") || line.has("--svg");
  if (line.flag("--by-host")) {
    // Grouping follows the filter, so --by-host together with --host groups just the peers that
    // were kept.
    const HostReport hosts = groupByHost(report);
    if (line.flag("--json")) {
      std::cout << dumpJson(hostReportJson(hosts)) << std::endl;
    } else if (line.flag("--csv")) {
      std::cout << hostReportCsv(hosts) << std::flush;
    } else {
      printHostReport(std::cout, hosts, line.flag("--utc"));
    }
    return kExitOk;
  }
  // Writing pictures replaces the text report but not the data formats: --html with --json writes
  // the page and still prints the JSON.
  if (pictures) writeReportViews(report, line);
  if (line.flag("--json")) {
    std::cout << dumpJson(reportJson(report)) << std::endl;
  } else if (line.flag("--csv")) {
    std::cout << reportCsv(report) << std::flush;
  } else if (!pictures) {
    // Zone names in the reader's language; JSON and CSV keep the stored texts.
    printReport(std::cout, withZoneNames(report, language), TextOptions{line.flag("--utc")});
  }
  return kExitOk;
}

}  // namespace netflowhost
