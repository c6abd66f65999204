// Times of --from and --to as a person writes them:
//   1798000000000                 milliseconds since 1970 UTC
//   2026-01                       a local month (as --to: the end of that month)
//   2026-12-22                    a local date (as --to: the end of that day)
//   2026-12-22T10:00[:05[.250]]   a local time ("T" or a blank)
//   ...Z, ...+01:00, ...-0500     the same in UTC or at that offset
//   now, today, yesterday         (today and yesterday are dates)
//   -90s, -30m, -1h, -7d, -2w     that long before now
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace netflowhost {

struct TimeRange {
  uint64_t start = 0;
  uint64_t end = 0;  // exclusive
};

// One time; `asEnd` makes a date stand for the end of its day. nullopt when
// the text is none of the forms above.
std::optional<uint64_t> parseTimePoint(const std::string& text, uint64_t nowMs, bool asEnd);

// --from and --to of `command` (either may be missing: the range is then
// the seven days up to now). UsageError naming the option and the forms it
// takes, or the two times when the range ends before it starts.
TimeRange parseTimeRange(const std::string& command, const std::optional<std::string>& from,
                         const std::optional<std::string>& to, uint64_t nowMs);

// Local calendar time of `ms` as "2026-12-22 10:00:05", or UTC.
std::string formatTime(uint64_t ms, bool utc);
// The zone the times are shown in: "CET, UTC+01:00" or "UTC".
std::string zoneLabel(uint64_t ms, bool utc);

}  // namespace netflowhost
