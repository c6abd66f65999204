// The report as one self-contained page (inline SVG and CSS, no script,
// nothing fetched) and its charts as one SVG document. Both show the text
// report's columns, marks and footnotes; the page fits a phone's width.
#pragma once

#include <string>

#include "report/report.h"
#include "zone_names.h"

namespace netflowhost {

struct PageOptions {
  Language language = Language::English;
  // The served view links its stylesheet (its content security policy
  // allows no inline style) and offers ranges to choose from.
  bool served = false;
  std::string range;  // the served range shown: "hour", "day", "week" or "custom"
  bool endIsNow = true;  // the served range ends now (its form leaves the end empty)
};

std::string renderHtmlPage(const Report& report, const PageOptions& options);
std::string renderChartsSvg(const Report& report, Language language);

// The page's stylesheet, with its print rules.
const std::string& pageStylesheet();

}  // namespace netflowhost
