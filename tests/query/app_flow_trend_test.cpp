// The trend's buckets: contiguous, half-open, the last one ending at end.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "query/app_flow_trend.h"

namespace ymnetflowaction {
namespace {

struct BucketCase {
  uint64_t start;
  uint64_t end;
  std::array<TrendBucket, kTrendPoints> expected;
};

TEST(TrendBuckets, AreContiguousAndEndAtEnd) {
  // The step is the span divided by five, rounded down, and the last bucket takes the remainder.
  // Span 7 has step 1, so the fifth bucket runs from 1004 to 1007; span 4 has step 0, which leaves
  // four empty buckets and puts the whole range in the fifth.
  const BucketCase cases[] = {
      {1000, 1007, {{{1000, 1001}, {1001, 1002}, {1002, 1003}, {1003, 1004}, {1004, 1007}}}},  // span 7
      {1000, 1004, {{{1000, 1000}, {1000, 1000}, {1000, 1000}, {1000, 1000}, {1000, 1004}}}},  // span 4
      {1000, 1000, {{{1000, 1000}, {1000, 1000}, {1000, 1000}, {1000, 1000}, {1000, 1000}}}},  // empty
      {0, 5, {{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}}},
      {0, 3600000, {{{0, 720000}, {720000, 1440000}, {1440000, 2160000}, {2160000, 2880000}, {2880000, 3600000}}}},
  };
  for (const BucketCase& c : cases) {
    const auto buckets = trendBuckets(c.start, c.end);
    for (int i = 0; i < kTrendPoints; ++i) {
      EXPECT_EQ(buckets[i].lower, c.expected[i].lower) << c.start << ".." << c.end << " bucket " << i;
      EXPECT_EQ(buckets[i].upper, c.expected[i].upper) << c.start << ".." << c.end << " bucket " << i;
    }
  }
}

// The chain of equal neighbouring bounds, tied to start and end, rules out gaps and overlaps.
// Spans 0 to 23 include every remainder of a division by five.
TEST(TrendBuckets, CoverEveryMillisecondOfTheRangeExactlyOnce) {
  for (uint64_t span = 0; span <= 23; ++span) {
    const uint64_t start = 1'700'000'000'000;
    const auto buckets = trendBuckets(start, start + span);
    EXPECT_EQ(buckets.front().lower, start);
    EXPECT_EQ(buckets.back().upper, start + span);
    for (int i = 1; i < kTrendPoints; ++i) EXPECT_EQ(buckets[i].lower, buckets[i - 1].upper) << span;
  }
}

// The limit is 3'600'000 ms and belongs to the longer side: exactly one hour no longer reads
// detail rows. Starting at 10 shows that the difference counts, not the end.
TEST(TrendSource, SpansUnderOneHourReadTheDetailRows) {
  EXPECT_TRUE(trendFromDetail(10, 10 + 3'599'999));
  EXPECT_FALSE(trendFromDetail(10, 10 + 3'600'000));
  EXPECT_TRUE(trendFromDetail(10, 10));
  EXPECT_FALSE(trendFromDetail(10, 9));  // an inverted range is a huge unsigned span
}

}  // namespace
}  // namespace ymnetflowaction
