// The report as the terminal shows it.
#pragma once

#include <iosfwd>

#include "report/report.h"

namespace netflowhost {

void printReport(std::ostream& out, const Report& report);

}  // namespace netflowhost
