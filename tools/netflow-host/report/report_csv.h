// The report as CSV: one header row, then one row per application and one
// per remote name of it, with the keys and units of the JSON report
// (bytes, milliseconds, counts), and on every row the user and the range
// (milliseconds since 1970 UTC, the end exclusive).
#pragma once

#include <string>

#include "report/report.h"

namespace netflowhost {

std::string reportCsv(const Report& report);

}  // namespace netflowhost
