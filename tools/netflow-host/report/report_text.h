// The report as the terminal shows it, in lines of at most 80 columns.
#pragma once

#include <iosfwd>

#include "report/report.h"

namespace netflowhost {

struct TextOptions {
  bool utc = false;  // times in UTC rather than the local zone
};

void printReport(std::ostream& out, const Report& report, const TextOptions& options);

}  // namespace netflowhost
