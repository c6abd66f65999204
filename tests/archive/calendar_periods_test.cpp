// Local calendar periods in a zone with daylight saving (TZ in CMake):
// days of 23 and 25 hours, months across the change, hour edges around the
// skipped and the repeated hour.
#include <gtest/gtest.h>

#include "archive/calendar_periods.h"
#include "archive_scene.h"

namespace ymtest {
namespace {

using netflowhost::nextPeriodStart;
using netflowhost::periodLabel;
using netflowhost::PeriodKind;
using netflowhost::periodStart;

constexpr uint64_t kHour = 3600000;

TEST(CalendarPeriods, DaysAndMonthsAreLocalAndDaylightSavingMakesDaysOf23And25Hours) {
  // The length is written as a count of real hours, not taken from localMs, so it checks both
  // edges independently: 29 March must last 23 * 3600000 = 82800000 ms.
  struct Case {
    const char* what;
    PeriodKind kind;
    uint64_t inside;
    uint64_t start;
    uint64_t length;
  };
  const Case cases[] = {
      {"an ordinary day", PeriodKind::Day, localMs(2026, 2, 20, 13, 5), localMs(2026, 2, 20), 24 * kHour},
      {"the day the clocks skip an hour", PeriodKind::Day, localMs(2026, 3, 29, 12), localMs(2026, 3, 29),
       23 * kHour},
      {"the day the clocks repeat an hour", PeriodKind::Day, localMs(2026, 10, 25, 12), localMs(2026, 10, 25),
       25 * kHour},
      {"the last millisecond of a day", PeriodKind::Day, localMs(2026, 2, 21) - 1, localMs(2026, 2, 20), 24 * kHour},
      {"March, an hour short", PeriodKind::Month, localMs(2026, 3, 15), localMs(2026, 3, 1), (31 * 24 - 1) * kHour},
      {"October, an hour long", PeriodKind::Month, localMs(2026, 10, 31, 23), localMs(2026, 10, 1),
       (31 * 24 + 1) * kHour},
      {"February", PeriodKind::Month, localMs(2026, 2, 28, 23, 59), localMs(2026, 2, 1), 28 * 24 * kHour},
      {"a year", PeriodKind::Year, localMs(2026, 7, 1), localMs(2026, 1, 1), 365 * 24 * kHour},
      {"a leap year", PeriodKind::Year, localMs(2028, 2, 29), localMs(2028, 1, 1), 366 * 24 * kHour},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(periodStart(c.kind, c.inside), c.start) << c.what;
    // Asked from `inside` but measured from `c.start`: the next start must not depend on where in
    // the period the question is put.
    EXPECT_EQ(nextPeriodStart(c.kind, c.inside) - c.start, c.length) << c.what;
    // A start belongs to the period it opens, not to the one that ends there.
    EXPECT_EQ(periodStart(c.kind, c.start), c.start) << c.what;
  }
}

TEST(CalendarPeriods, HoursFollowTheLocalClockAcrossTheChanges) {
  // 01:00 CET is followed by 03:00 CEST, one real hour later.
  const uint64_t one = localMs(2026, 3, 29, 1);
  EXPECT_EQ(nextPeriodStart(PeriodKind::Hour, one), one + kHour);
  EXPECT_EQ(periodLabel(PeriodKind::Hour, one + kHour, false), "2026-03-29 03:00");
  // The repeated hour 02:00 is two hours of its own.
  const uint64_t firstTwo = localMs(2026, 10, 25, 1) + kHour;
  // `firstTwo` is reached by adding an hour to 01:00, since 02:00 names two moments on this day.
  // Both get the same label, so a label alone does not identify an hour.
  EXPECT_EQ(periodLabel(PeriodKind::Hour, firstTwo, false), "2026-10-25 02:00");
  EXPECT_EQ(periodLabel(PeriodKind::Hour, firstTwo + kHour, false), "2026-10-25 02:00");
  // 1800000 ms is half an hour: 02:30 of the second pass must round to the second 02:00, not to
  // the first.
  EXPECT_EQ(periodStart(PeriodKind::Hour, firstTwo + kHour + 1800000), firstTwo + kHour);
  // Every hour of the 25-hour day, counted edge to edge.
  int hours = 0;
  // The loop ends only because each step moves forward; 02:00 is visited twice, which gives 25
  // steps.
  for (uint64_t t = localMs(2026, 10, 25); t < localMs(2026, 10, 26); t = nextPeriodStart(PeriodKind::Hour, t)) ++hours;
  EXPECT_EQ(hours, 25);
}

TEST(CalendarPeriods, LabelsNameThePeriod) {
  const uint64_t t = localMs(2026, 5, 7, 9, 45);
  // The hour label keeps the minutes of the moment it is given; it shows 09:00 only after
  // periodStart has rounded down.
  EXPECT_EQ(periodLabel(PeriodKind::Hour, t, false), "2026-05-07 09:45");
  EXPECT_EQ(periodLabel(PeriodKind::Hour, periodStart(PeriodKind::Hour, t), false), "2026-05-07 09:00");
  EXPECT_EQ(periodLabel(PeriodKind::Day, t, false), "2026-05-07");
  EXPECT_EQ(periodLabel(PeriodKind::Month, t, false), "2026-05");
  EXPECT_EQ(periodLabel(PeriodKind::Year, t, false), "2026");
}

}  // namespace
}  // namespace ymtest
