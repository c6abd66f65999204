// `netflow-host report`: a user's history as the product's interface
// shows it, read from an existing database only.
#include <iostream>

#include "command_line/time_range.h"
#include "commands.h"
#include "failure.h"
#include "query/reading_session.h"
#include "report/report.h"
#include "report/report_csv.h"
#include "report/report_text.h"
#include "scenario/json_fields.h"
#include "scenario/scene.h"
#include "ym/clock.h"
#include "views/view_commands.h"

namespace netflowhost {

int reportCommand(const CommandLine& line) {
  if (line.flag("--json") && line.flag("--csv")) throw UsageError("report: --json and --csv exclude each other");
  const Language language = languageOption(line);
  const TimeRange range =
      parseTimeRange("report", line.value("--from"), line.value("--to"), static_cast<uint64_t>(ym::nowMs()));
  const UserHistory history = enterUserHistory(line);
  restoreApps(history.where.home);
  auto facade = openReadingSession(history.user, history.file, "report");
  const Report report = readOrFail("report", history.file, [&] {
    return collectReport(*facade.get(), history.user, range.start, range.end, line.value("--app"));
  });
  const bool pictures = line.has("--html") || line.has("--svg");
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
