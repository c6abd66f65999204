#include "report/trend_layout.h"

#include <ctime>

#include "local_calendar.h"

namespace netflowhost {

namespace {

constexpr uint64_t kSecond = 1000;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kHour = 60 * kMinute;
constexpr uint64_t kDay = 24 * kHour;

// Lengths of the sizes below an hour. Each divides a quarter of an hour,
// and every zone's offset from UTC is a whole number of quarters, so their
// edges in UTC are edges of the local clock too.
uint64_t fixedLength(BucketSize size) {
  switch (size) {
    case BucketSize::Second: return kSecond;
    case BucketSize::TenSeconds: return 10 * kSecond;
    case BucketSize::Minute: return kMinute;
    case BucketSize::FiveMinutes: return 5 * kMinute;
    case BucketSize::FifteenMinutes: return 15 * kMinute;
    case BucketSize::Hour: return kHour;
    case BucketSize::Day: return kDay;
    case BucketSize::Even: return 0;
  }
  return 0;
}

std::optional<std::tm> localParts(uint64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::lock_guard<std::mutex> lock(localClockMutex());
  const std::tm* local = std::localtime(&seconds);
  if (!local) return std::nullopt;
  return *local;
}

// The first local hour edge after `t`: the local clock's minutes and
// seconds taken off, an hour on.
uint64_t nextHourEdge(uint64_t t) {
  const auto parts = localParts(t);
  const uint64_t intoHour =
      parts ? static_cast<uint64_t>(parts->tm_min) * kMinute + static_cast<uint64_t>(parts->tm_sec) * kSecond + t % 1000
            : t % kHour;
  return t - intoHour + kHour;
}

// The first local midnight after `t` (daylight saving makes days of 23
// and 25 hours).
uint64_t nextMidnight(uint64_t t) {
  const auto parts = localParts(t);
  if (parts) {
    const auto next = localCalendarMs(parts->tm_year + 1900, parts->tm_mon + 1, parts->tm_mday + 1, 0, 0, 0);
    if (next && *next > 0 && static_cast<uint64_t>(*next) > t) return static_cast<uint64_t>(*next);
  }
  return t - t % kDay + kDay;
}

uint64_t nextEdge(uint64_t t, BucketSize size) {
  if (size == BucketSize::Hour) return nextHourEdge(t);
  if (size == BucketSize::Day) return nextMidnight(t);
  const uint64_t length = fixedLength(size);
  return t - t % length + length;
}

}  // namespace

BucketSize bucketSizeFor(uint64_t start, uint64_t end) {
  const uint64_t span = end > start ? end - start : 0;
  for (BucketSize size : {BucketSize::Second, BucketSize::TenSeconds, BucketSize::Minute, BucketSize::FiveMinutes,
                          BucketSize::FifteenMinutes, BucketSize::Hour, BucketSize::Day}) {
    // Aligned edges add at most one bucket to the span's share.
    if (span / fixedLength(size) + 1 <= kMostBuckets) return size;
  }
  return BucketSize::Even;
}

TrendLayout trendLayout(uint64_t start, uint64_t end, BucketSize size) {
  TrendLayout layout;
  layout.size = size;
  if (end <= start) return layout;
  layout.edges.push_back(start);
  if (size == BucketSize::Even) {
    const uint64_t span = end - start;
    const uint64_t count = span < kMostBuckets ? span : kMostBuckets;
    for (uint64_t i = 1; i < count; ++i) {
      layout.edges.push_back(start + static_cast<uint64_t>(static_cast<long double>(span) * i / count));
    }
  } else {
    for (uint64_t edge = nextEdge(start, size); edge < end; edge = nextEdge(edge, size)) layout.edges.push_back(edge);
  }
  layout.edges.push_back(end);
  return layout;
}

std::string bucketSizeName(BucketSize size) {
  switch (size) {
    case BucketSize::Second: return "second";
    case BucketSize::TenSeconds: return "10 seconds";
    case BucketSize::Minute: return "minute";
    case BucketSize::FiveMinutes: return "5 minutes";
    case BucketSize::FifteenMinutes: return "15 minutes";
    case BucketSize::Hour: return "hour";
    case BucketSize::Day: return "day";
    case BucketSize::Even: return "bucket";
  }
  return "bucket";
}

}  // namespace netflowhost
