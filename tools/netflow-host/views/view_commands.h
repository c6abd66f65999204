// The pictures on the command line: the files `report --html/--svg`
// writes, the zone names of the text report, the --lang option.
#pragma once

#include <string>
#include <vector>

#include "command_line/arguments.h"
#include "report/report.h"
#include "zone_names.h"

namespace netflowhost {

// --lang en|zh, else the locale's language. UsageError for another value.
Language languageOption(const CommandLine& line);

// Writes the page (--html FILE) and the charts (--svg FILE) the command
// line asks for; RunError when a file cannot be written.
void writeReportViews(const Report& report, const CommandLine& line);

// A copy of `report` whose zones read in `language`, for the text report.
Report withZoneNames(Report report, Language language);

}  // namespace netflowhost
