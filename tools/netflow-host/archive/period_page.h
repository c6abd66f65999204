// The history by period as one page: a chart per period kind (hours, days,
// months, years) and its table, every figure from the views given.
#pragma once

#include <string>
#include <vector>

#include "archive/period_view.h"

namespace netflowhost {

struct PeriodPageOptions {
  bool served = false;  // the web view's page: its stylesheet linked, a link back to the report
};

std::string renderPeriodPage(const std::vector<PeriodView>& views, const PeriodPageOptions& options);

}  // namespace netflowhost
