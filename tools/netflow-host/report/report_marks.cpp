// What a report's marks, footnotes and trend captions say: pure functions
// of the report, shared by the text, the page and the SVG document.
#include <algorithm>

#include "report/report.h"

namespace netflowhost {

std::string trendCaption(const AppLine& app) {
  if (app.trendFromMerges && app.trendFromDetail) {
    return "Merged traffic counts at the merge that recorded it (hourly while the add-in runs), not when it "
           "flowed; traffic not merged yet counts when it flowed.";
  }
  if (app.trendFromMerges) {
    return "The traffic counts at the merge that recorded it (hourly while the add-in runs), not when it flowed.";
  }
  if (app.trendFromDetail) return "The traffic counts when it flowed; none of it is merged yet.";
  return "No traffic in this range.";
}

bool hasUnmerged(const Report& report) {
  return std::any_of(report.apps.begin(), report.apps.end(), [](const AppLine& a) { return a.unmerged.rows > 0; });
}

bool hasSizesFromZero(const Report& report) {
  return std::any_of(report.apps.begin(), report.apps.end(), [](const AppLine& a) { return a.sizesFromZero; });
}

}  // namespace netflowhost
