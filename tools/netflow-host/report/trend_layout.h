// Where a trend's buckets begin and end: on edges of the local clock (whole
// minutes, hours, local midnights), as few buckets as a person can read,
// the first and the last cut by the range's own ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace netflowhost {

// The kinds of bucket, finest first.
enum class BucketSize { Second, TenSeconds, Minute, FiveMinutes, FifteenMinutes, Hour, Day, Even };

struct TrendLayout {
  BucketSize size = BucketSize::Even;
  // Every edge from the range's start to its end: bucket i is
  // [edges[i], edges[i + 1]). Empty for an empty range.
  std::vector<uint64_t> edges;
};

// At most this many buckets of an aligned size; a longer range is cut into
// this many equal buckets.
inline constexpr size_t kMostBuckets = 60;

// The finest size that keeps [start, end) within kMostBuckets buckets.
BucketSize bucketSizeFor(uint64_t start, uint64_t end);
TrendLayout trendLayout(uint64_t start, uint64_t end, BucketSize size);

// "hour", "5 minutes", ...: what one bucket covers, for captions.
std::string bucketSizeName(BucketSize size);

}  // namespace netflowhost
