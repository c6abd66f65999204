// The report's charts as SVG elements. Colours, fonts and sizes are
// presentation attributes, not style, so that a chart reads the same inline
// in a page under a strict content security policy and as a file alone.
//
// A chart takes the whole width it is given (width="100%", positions in
// percent) and is never scaled: its text keeps its size in pixels on a
// phone as on a wide screen. Each bar is an image of its own for screen
// readers, named by its value.
#pragma once

#include <string>

#include "report/report.h"
#include "view_model.h"
#include "zone_names.h"

namespace netflowhost {

// A palette that stays apart under the common kinds of colour blindness,
// each colour at least 3:1 against the white ground.
struct Palette {
  static constexpr const char* sent = "#0072B2";      // blue
  static constexpr const char* received = "#D55E00";  // vermilion
  static constexpr const char* zone = "#009E73";      // bluish green
  static constexpr const char* trend = "#A0527F";     // reddish purple
  static constexpr const char* ink = "#222222";
  static constexpr const char* muted = "#555555";
  static constexpr const char* grid = "#BBBBBB";
};

struct Chart {
  std::string svg;  // one <svg> element
  int height = 0;   // in pixels
};
// The width of the SVG document; on a page a chart takes the page's width.
inline constexpr int kChartWidth = 720;

// Sent and received bytes of each application, two bars each under its
// name (with the text report's "+" mark).
Chart applicationBarsSvg(const Report& report);
// Bytes per zone (or set of zones), one bar each.
Chart zoneBarsSvg(const std::vector<ZoneTotal>& zones, Language language);
// One application's bytes per bucket on a time axis from `view.start` to
// `view.end` in local time, ticks on the buckets' edges; a bar of `scale`
// bytes takes the chart's full height. `extraClass` is added to the
// element's class.
Chart trendSvg(const TrendView& view, const std::string& appName, const TrendScale& scale,
               const std::string& extraClass = "");

// What the SVG document adds for the text report's columns: the rows of
// the applications (name, marks, the six figures, the id line with sizes
// and files), the busiest remote names of one application, and the
// footnotes of the marks. `width` is the document's.
Chart applicationRowsSvg(const Report& report);
Chart peerRowsSvg(const AppLine& app, size_t index, Language language);
Chart footnotesSvg(const Report& report);

// A zone set as the page names it: translated names joined by " / ", and
// the stored texts for the tooltip.
std::string zoneSetName(const std::vector<std::string>& zones, Language language);
std::string zoneSetStored(const std::vector<std::string>& zones);

// How many top remote names the SVG document lists per application, as
// the text report does.
inline constexpr size_t kTopPeers = 3;

}  // namespace netflowhost
