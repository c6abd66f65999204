// The report's charts as SVG elements. Colours, fonts and sizes are
// presentation attributes, not style, so that a chart reads the same inline
// in a page under a strict content security policy and as a file alone.
#pragma once

#include <string>

#include "report/report.h"
#include "view_model.h"
#include "zone_names.h"

namespace netflowhost {

// A palette that stays apart under the common kinds of colour blindness.
struct Palette {
  static constexpr const char* sent = "#0072B2";      // blue
  static constexpr const char* received = "#E69F00";  // orange
  static constexpr const char* zone = "#009E73";      // bluish green
  static constexpr const char* trend = "#CC79A7";     // reddish purple
  static constexpr const char* ink = "#222222";
  static constexpr const char* grid = "#BBBBBB";
};

struct Chart {
  std::string svg;  // one <svg> element
  int height = 0;   // in pixels; every chart is kChartWidth wide
};
inline constexpr int kChartWidth = 720;

// Sent and received bytes of each application, two bars each.
Chart applicationBarsSvg(const Report& report);
// Bytes per zone (or set of zones), one bar each.
Chart zoneBarsSvg(const std::vector<ZoneTotal>& zones, Language language);
// One application's traffic per bucket on a time axis from `view.start`
// to `view.end`, in local time.
Chart trendSvg(const TrendView& view, const std::string& appName);

// A zone set as the page names it: translated names joined by " / ", and
// the stored texts for the tooltip.
std::string zoneSetName(const std::vector<std::string>& zones, Language language);
std::string zoneSetStored(const std::vector<std::string>& zones);

}  // namespace netflowhost
