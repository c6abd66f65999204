// What the pictures of a report show, worked out from the report alone.
// Every figure remembers where it comes from in the report's JSON form
// (`report --json`): a JSON pointer or "sum A B ..." over pointers, so that a reader can check each one.
// Nothing here is worked out by difference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/report.h"

namespace netflowhost {

struct Figure {
  std::string source;  // pointer or formula into the report's JSON
  std::string number;  // the exact value in decimal
  std::string shown;   // as the page prints it (binary units for bytes)
};

Figure bytesFigure(uint64_t bytes, std::string source);
Figure signedBytesFigure(int64_t bytes, std::string source);
Figure countFigure(uint64_t count, std::string source);
// An install or data size: its growth with a sign, or, when no size was
// measured before the range, the size itself (the views add the "*" mark
// beside it).
Figure sizeFigure(int64_t bytes, bool fromZero, std::string source);
Figure durationFigure(uint64_t ms, std::string source);

// "/apps/2", "/apps/2/domains/0", the places of a report's parts.
std::string appPointer(size_t app);
std::string domainPointer(size_t app, size_t domain);

// One bucket of a trend: [lower, upper) and the bytes that fell in it, as
// the report has them (never worked out again here).
struct Bucket {
  uint64_t lower = 0;
  uint64_t upper = 0;
  uint64_t bytes = 0;
  Figure figure;
};

struct TrendView {
  uint64_t start = 0;  // where the first bucket begins
  uint64_t end = 0;    // where the last one ends
  BucketSize size = BucketSize::Even;
  std::vector<Bucket> buckets;
  std::optional<size_t> largest;  // the busiest bucket, none when all are empty
};

// The buckets of application `app` of `report`.
TrendView trendView(const Report& report, size_t app);

// The busiest bucket of every application's trend, the scale the charts
// share; 0 bytes when every bucket is empty.
struct TrendScale {
  uint64_t bytes = 0;
  Figure figure;
};
TrendScale sharedTrendScale(const Report& report);

// Traffic to one zone, or to one set of zones for names seen in several.
struct ZoneTotal {
  std::vector<std::string> zones;  // stored texts; empty when none was recorded
  uint64_t sent = 0;
  uint64_t received = 0;
  size_t peers = 0;
  Figure sentFigure;
  Figure receivedFigure;
  Figure totalFigure;
};

// The remote names' traffic of every application, grouped by the zones
// each name was seen in; busiest first.
std::vector<ZoneTotal> zoneTotals(const Report& report);

}  // namespace netflowhost
