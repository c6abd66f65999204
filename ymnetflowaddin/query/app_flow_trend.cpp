#include "query/app_flow_trend.h"

namespace ymnetflowaction {

std::array<TrendBucket, kTrendPoints> trendBuckets(uint64_t start, uint64_t end) {
  const uint64_t step = (end - start) / kTrendPoints;
  std::array<TrendBucket, kTrendPoints> buckets{};
  for (int i = 0; i < kTrendPoints; ++i) {
    buckets[i].lower = start + static_cast<uint64_t>(i) * step;
    buckets[i].upper = i + 1 < kTrendPoints ? start + static_cast<uint64_t>(i + 1) * step : end;
  }
  return buckets;
}

}  // namespace ymnetflowaction
