// A trend as lines of horizontal bars, one per bucket.
#pragma once

#include <string>
#include <vector>

#include "report/report.h"

namespace netflowhost {

// One line per bucket: its start (local time, or UTC) with as much detail as
// `size` needs, a bar scaled to the busiest bucket within `width` columns,
// and its bytes. Two or more empty buckets in a row share one line.
// `indent` starts every line.
std::string drawTrend(const std::vector<TrendBucket>& buckets, BucketSize size, size_t width,
                      const std::string& indent, bool utc);

// The start of a bucket as the trend's lines name it.
std::string bucketLabel(uint64_t ms, BucketSize size, bool severalDays, bool utc);

}  // namespace netflowhost
