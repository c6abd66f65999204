#include "archive/calendar_periods.h"

#include <ctime>
#include <mutex>

#include "local_calendar.h"

namespace netflowhost {

namespace {

constexpr uint64_t kHourMs = 3600000;

struct LocalParts {
  int year, month, day, hour, minute, second;
};

std::optional<LocalParts> partsOf(uint64_t ms, bool utc = false) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::lock_guard<std::mutex> lock(localClockMutex());
  const std::tm* parts = utc ? std::gmtime(&seconds) : std::localtime(&seconds);
  if (!parts) return std::nullopt;
  return LocalParts{parts->tm_year + 1900, parts->tm_mon + 1, parts->tm_mday,
                    parts->tm_hour,        parts->tm_min,     parts->tm_sec};
}

// The local midnight that starts the day `day` (which may be out of range:
// it carries over). Where the clocks skip midnight, the first time of the day.
std::optional<uint64_t> localDayStart(int year, int month, int day) {
  const auto ms = localCalendarMs(year, month, day, 0, 0, 0);
  if (!ms || *ms < 0) return std::nullopt;
  return static_cast<uint64_t>(*ms);
}

}  // namespace

std::string periodKindName(PeriodKind kind) {
  switch (kind) {
    case PeriodKind::Hour: return "hours";
    case PeriodKind::Day: return "days";
    case PeriodKind::Month: return "months";
    case PeriodKind::Year: return "years";
  }
  return "days";
}

std::optional<PeriodKind> periodKindNamed(const std::string& name) {
  for (PeriodKind kind : {PeriodKind::Hour, PeriodKind::Day, PeriodKind::Month, PeriodKind::Year}) {
    if (periodKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

uint64_t periodStart(PeriodKind kind, uint64_t ms) {
  const auto parts = partsOf(ms);
  if (!parts) return ms - ms % kHourMs;
  if (kind == PeriodKind::Hour) {
    // Minutes and seconds of the local clock taken off: zones a half or a
    // quarter hour off UTC have their hours there.
    const uint64_t into = static_cast<uint64_t>(parts->minute) * 60000 + static_cast<uint64_t>(parts->second) * 1000 +
                          ms % 1000;
    return into <= ms ? ms - into : 0;
  }
  const int day = kind == PeriodKind::Day ? parts->day : 1;
  const int month = kind == PeriodKind::Year ? 1 : parts->month;
  auto start = localDayStart(parts->year, month, day);
  // A midnight the clocks skip starts its day later than the day's first
  // moment would: the start is never after `ms`.
  if (!start || *start > ms) return ms - ms % kHourMs;
  return *start;
}

uint64_t nextPeriodStart(PeriodKind kind, uint64_t ms) {
  const uint64_t start = periodStart(kind, ms);
  if (kind == PeriodKind::Hour) {
    // The next local hour edge: an hour on, unless the zone's offset moves
    // by other than whole hours in between.
    const uint64_t next = start + kHourMs;
    const uint64_t edge = periodStart(PeriodKind::Hour, next);
    return edge > start ? edge : next;
  }
  const auto parts = partsOf(start);
  if (!parts) return start + kHourMs;
  std::optional<uint64_t> next;
  switch (kind) {
    case PeriodKind::Day: next = localDayStart(parts->year, parts->month, parts->day + 1); break;
    case PeriodKind::Month: next = localDayStart(parts->year, parts->month + 1, 1); break;
    case PeriodKind::Year: next = localDayStart(parts->year + 1, 1, 1); break;
    case PeriodKind::Hour: break;
  }
  if (!next || *next <= start) return start + kHourMs;
  return *next;
}

std::string periodLabel(PeriodKind kind, uint64_t ms, bool utc) {
  const auto parts = partsOf(ms, utc);
  if (!parts) return std::to_string(ms);
  char text[40];
  switch (kind) {
    case PeriodKind::Hour:
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", parts->year, parts->month, parts->day, parts->hour,
                    parts->minute);
      break;
    case PeriodKind::Day: std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts->year, parts->month, parts->day); break;
    case PeriodKind::Month: std::snprintf(text, sizeof text, "%04d-%02d", parts->year, parts->month); break;
    case PeriodKind::Year: std::snprintf(text, sizeof text, "%04d", parts->year); break;
  }
  return text;
}

}  // namespace netflowhost
