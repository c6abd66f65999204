// The five buckets of a traffic trend. They are contiguous and half-open,
// [start, start+step) ... [start+4*step, end), so every row of [start, end)
// lands in exactly one of them and the last cumulative point equals the
// total of the range. With a span under five milliseconds the step is 0:
// the first four buckets are empty and the fifth is the whole range.
#pragma once

#include <array>
#include <cstdint>

#include "ymnetflowaction/appnetflowaction.h"  // the one-hour rule, trendFromDetail

namespace ymnetflowaction {

constexpr int kTrendPoints = 5;

struct TrendBucket {
  uint64_t lower;  // first millisecond of the bucket
  uint64_t upper;  // one past the last; also the point's time
};

std::array<TrendBucket, kTrendPoints> trendBuckets(uint64_t start, uint64_t end);

}  // namespace ymnetflowaction
