// A trend as a few lines of horizontal bars.
#pragma once

#include <string>
#include <vector>

#include "report/report.h"

namespace netflowhost {

// One line per point: its time (local, or UTC), a bar scaled to the largest point within
// `width` columns, and its value. `indent` starts every line.
std::string drawTrend(const std::vector<TrendPoint>& points, size_t width, const std::string& indent, bool utc);

}  // namespace netflowhost
