/*
 * Turns trend buckets into lines of text. drawTrend walks the buckets twice: first for the largest
 * flow and the widest label, then to draw, since every bar and column depends on them. bucketLabel
 * names the times on the lines, and one severalDays decision serves them all so that they look
 * alike.
 */
#include "report/bar_chart.h"

#include <algorithm>

#include "command_line/time_range.h"
#include "output/text_format.h"

namespace netflowhost {

std::string bucketLabel(uint64_t ms, BucketSize size, bool severalDays, bool utc) {
  const std::string time = formatTime(ms, utc);  // "YYYY-MM-DD HH:MM:SS"
  if (time.size() != 19) return time;
  const std::string day = severalDays ? time.substr(5, 6) : "";  // "MM-DD "
  switch (size) {
    case BucketSize::Second:
    case BucketSize::TenSeconds: return day + time.substr(11);
    case BucketSize::Minute:
    case BucketSize::FiveMinutes:
    case BucketSize::FifteenMinutes:
    case BucketSize::Hour: return day + time.substr(11, 5);
    case BucketSize::Day: return time.substr(5, 5);
    case BucketSize::Even: break;
  }
  return time.substr(5);
}

std::string drawTrend(const std::vector<TrendBucket>& buckets, BucketSize size, size_t width,
                      const std::string& indent, bool utc) {
  if (buckets.empty()) return "";
  // The end is exclusive, so one millisecond less keeps a range that stops at midnight within a
  // single day.
  const bool severalDays =
      formatTime(buckets.front().start, utc).substr(0, 10) != formatTime(buckets.back().end - 1, utc).substr(0, 10);
  uint64_t largest = 0;
  size_t labelWidth = 0;
  for (const TrendBucket& b : buckets) {
    largest = std::max(largest, b.flow);
    labelWidth = std::max(labelWidth, displayWidth(bucketLabel(b.start, size, severalDays, utc)));
  }
  std::string out;
  for (size_t i = 0; i < buckets.size(); ++i) {
    const TrendBucket& b = buckets[i];
    const std::string label = indent + padRight(bucketLabel(b.start, size, severalDays, utc), labelWidth) + " │";
    size_t last = i;
    while (b.flow == 0 && last + 1 < buckets.size() && buckets[last + 1].flow == 0) ++last;
    if (last > i) {
      out += label + "· no traffic until " + bucketLabel(buckets[last].end, size, severalDays, utc) + "\n";
      // The loop's own ++i then goes on with the bucket after the empty run.
      i = last;
      continue;
    }
    // Eighths of a column, so that small steps still show.
    const uint64_t eighths =
        largest == 0 ? 0 : static_cast<uint64_t>(static_cast<long double>(b.flow) * width * 8 / largest);
    // The remainder below a full block picks the partial one. With width 40 and largest 1000, a
    // flow of 510 gives 163 eighths: 20 full blocks and kPartial[3].
    static const char* const kPartial[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
    std::string bar;
    for (uint64_t k = 0; k < eighths / 8; ++k) bar += "█";
    bar += kPartial[eighths % 8];
    out += label + padRight(bar, width) + " " + formatBytes(b.flow) + "\n";
  }
  return out;
}

}  // namespace netflowhost
