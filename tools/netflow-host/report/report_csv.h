// The report as CSV: one header row, then one row per application and one
// per remote name of it, with the keys and units of the JSON report
// (bytes, milliseconds, counts).
#pragma once

#include <string>

#include "report/report.h"

namespace netflowhost {

std::string reportCsv(const Report& report);

}  // namespace netflowhost
