// The periods of the archive and its views: hours, days, months and years
// of the local clock, as UTC milliseconds of their edges. A local day is
// 23 or 25 hours long where daylight saving starts or ends, and an hour of
// a zone half an hour off UTC starts at half past in UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace netflowhost {

enum class PeriodKind { Hour, Day, Month, Year };

// "hours", "days", "months", "years".
std::string periodKindName(PeriodKind kind);
std::optional<PeriodKind> periodKindNamed(const std::string& name);

// The start of the period of `kind` that holds `ms`.
uint64_t periodStart(PeriodKind kind, uint64_t ms);
// The start of the next period of `kind` after the one that holds `ms`.
uint64_t nextPeriodStart(PeriodKind kind, uint64_t ms);

// The period holding `ms` named as a person reads it, on the local clock or
// UTC: "2026-01-02 13:00", "2026-01-02", "2026-01", "2026".
std::string periodLabel(PeriodKind kind, uint64_t ms, bool utc);

}  // namespace netflowhost
