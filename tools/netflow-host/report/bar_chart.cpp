#include "report/bar_chart.h"

#include <algorithm>

#include "command_line/time_range.h"
#include "output/text_format.h"

namespace netflowhost {

namespace {

// The point's time with as much detail as the span between points needs.
std::string pointTime(uint64_t ms, uint64_t span, bool utcZone) {
  const std::string utc = formatTime(ms, utcZone);  // "YYYY-MM-DD HH:MM:SS"
  if (span >= 24ull * 3600 * 1000) return utc.substr(5, 11);  // "MM-DD HH:MM"
  if (span >= 60000) return utc.substr(11);
  const std::string millis = std::to_string(1000 + ms % 1000).substr(1);
  return utc.substr(11) + "." + millis;
}

}  // namespace

std::string drawTrend(const std::vector<TrendPoint>& points, size_t width, const std::string& indent, bool utc) {
  const uint64_t span = points.size() < 2 ? 0 : points.back().time - points.front().time;
  uint64_t largest = 0;
  for (const TrendPoint& p : points) largest = std::max(largest, p.flow);
  std::string out;
  for (const TrendPoint& p : points) {
    // Eighths of a column, so that small steps still show.
    const uint64_t eighths = largest == 0 ? 0 : static_cast<uint64_t>(static_cast<long double>(p.flow) * width * 8 / largest);
    static const char* const kPartial[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
    std::string bar;
    for (uint64_t i = 0; i < eighths / 8; ++i) bar += "█";
    bar += kPartial[eighths % 8];
    out += indent + pointTime(p.time, span, utc) + " │" + padRight(bar, width) + " " + formatBytes(p.flow) + "\n";
  }
  return out;
}

}  // namespace netflowhost
