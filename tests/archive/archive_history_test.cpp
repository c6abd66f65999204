// A hundred days of history fed in stages with the clock moved: the add-in
// merges every two hours and deletes what is older than seven days, the
// archive is filled every few days as a command would, and every figure is
// checked against what the test stored, never against another view.
//
// The zone is central European with its daylight saving (TZ in CMake), so
// the fixture crosses a day of 23 hours.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "archive/period_view.h"
#include "archive_scene.h"
#include "output/text_format.h"
#include "ym/refptr.h"

namespace ymtest {
namespace {

using netflowhost::Archive;
using netflowhost::PeriodKind;
using netflowhost::PeriodLine;
using netflowhost::PeriodRequest;
using netflowhost::PeriodRow;
using netflowhost::PeriodView;

constexpr uint64_t kHour = 3600000;
constexpr uint64_t kMinute = 60000;
constexpr int kDays = 100;
// Days without any recording: the monitor was not running.
constexpr int kGapFrom = 40, kGapTo = 45;
// Hours of every day without traffic, though merges run.
constexpr int kQuietFrom = 2, kQuietTo = 6;

class ArchiveHistory : public ArchiveScene {
 protected:
  void SetUp() override {
    ArchiveScene::SetUp();
    first_ = localMs(2026, 2, 20);
  }

  uint64_t dayStart(int day) const { return localMs(2026, 2, 20 + day); }

  // Day `from` to day `to` (exclusive): every two hours of the local clock
  // at :25 a merge, the traffic of its window stored twenty minutes before;
  // every `fillEvery` days at 12:40 a fill.
  void record(int from, int to, int fillEvery) {
    for (int day = from; day < to; ++day) {
      if (day >= kGapFrom && day < kGapTo) continue;
      for (int hour = 0; hour < 24; hour += 2) {
        const uint64_t at = localMs(2026, 2, 20 + day, hour, 25);
        if (localDayOf(at) != dayStart(day)) continue;  // the hour the clocks skip
        if (hour < kQuietFrom || hour >= kQuietTo) {
          clock_->set(at - 20 * kMinute);
          storeTraffic(at - 20 * kMinute, static_cast<uint64_t>(day * 24 + hour));
        }
        mergeAt(at);
        // Now and then a fill, as a command or the monitor would make it;
        // and the monitor's after the last merge before it stops.
        if (fillEvery > 0 && (day + 1) % fillEvery == 0 && hour == 12) fillAt(at + 15 * kMinute);
      }
      if (day + 1 == kGapFrom) fillAt(localMs(2026, 2, 20 + day, 23, 50));
    }
  }

  // Every period of `kind` the view holds, by the view's own edges, against
  // the fixture.
  void expectLinesMatchFixture(const PeriodView& view, bool withUnmerged) {
    for (const PeriodLine& line : view.lines) {
      Figures want = sum(merged_, line.start, line.end, view.app.value_or(""));
      if (withUnmerged) {
        const Figures open = sum(unmerged_, line.start, line.end, view.app.value_or(""));
        want.sent += open.sent;
        want.received += open.received;
      }
      const std::string label = netflowhost::periodLabel(view.kind, line.start, false);
      EXPECT_EQ(line.gap, want.total() == 0) << label;
      EXPECT_EQ(line.traffic.sent, want.sent) << label;
      EXPECT_EQ(line.traffic.received, want.received) << label;
    }
  }

  PeriodView view(Archive& archive, PeriodKind kind, std::optional<uint64_t> from, std::optional<uint64_t> to,
                  std::optional<size_t> top = std::nullopt, std::optional<std::string> app = std::nullopt) {
    PeriodRequest request;
    request.kind = kind;
    request.from = from;
    request.to = to;
    request.top = top;
    request.app = app;
    auto session = readingSession();
    return netflowhost::collectPeriods(archive, *session, kUser, request, clock_->now());
  }

  uint64_t first_ = 0;
};

TEST_F(ArchiveHistory, DaysAndMonthsOutliveTheAddinsDeletionsAndEveryViewAddsUpToTheFixture) {
  record(0, kDays, 3);
  // The running day and month: traffic after the last merge, not merged yet.
  const uint64_t now = localMs(2026, 2, 20 + kDays - 1, 23, 10);
  clock_->set(now - 5 * kMinute);
  storeTraffic(now - 5 * kMinute, 999);
  const netflowhost::FillResult last = fillAt(now);
  EXPECT_GT(last.hoursWritten, 0u);

  // The add-in itself no longer holds the first three months.
  {
    auto session = readingSession();
    auto old = Ym::RefPtr<ymnetflowaction::AppDataArray>::adopt(session->getActionApps(0, dayStart(kDays - 9)));
    EXPECT_FALSE(old) << "the add-in kept aggregates older than its seven days";
  }

  auto archive = openArchive();
  // Days: every day of the fixture, against what was stored; the days
  // without recording are gaps.
  const std::vector<PeriodRow> days = archive->periods(PeriodKind::Day, "", first_, dayStart(kDays));
  std::set<uint64_t> archivedDays;
  for (const PeriodRow& row : days) {
    archivedDays.insert(row.start);
    const Figures want = sum(merged_, row.start, localDayOf(row.start + 25 * kHour));
    EXPECT_EQ(row.traffic.sent, want.sent) << row.start;
    EXPECT_EQ(row.traffic.received, want.received) << row.start;
    EXPECT_EQ(row.traffic.connections, want.connections) << row.start;
  }
  for (int day = 0; day < kDays; ++day) {
    const bool recorded = day < kGapFrom || day >= kGapTo;
    EXPECT_EQ(archivedDays.count(dayStart(day)), recorded ? 1u : 0u) << "day " << day;
  }
  // The day the clocks skip an hour holds 23 hours, of which the merges
  // outside the quiet hours carry traffic.
  const uint64_t shortDay = localMs(2026, 3, 29);
  ASSERT_EQ(localMs(2026, 3, 30) - shortDay, 23 * kHour);
  const auto shortRow = std::find_if(days.begin(), days.end(), [&](const PeriodRow& r) { return r.start == shortDay; });
  ASSERT_NE(shortRow, days.end());
  EXPECT_EQ(shortRow->traffic.sent, sum(merged_, shortDay, localMs(2026, 3, 30)).sent);

  // Months, per application too, and per application and zone.
  for (uint64_t month = localMonthOf(first_); month < dayStart(kDays); month = localMonthOf(month + 32 * 24 * kHour)) {
    const uint64_t next = localMonthOf(month + 32 * 24 * kHour);
    const std::vector<PeriodRow> rows = archive->periods(PeriodKind::Month, "", month, next);
    ASSERT_EQ(rows.size(), 1u) << month;
    const Figures want = sum(merged_, month, next);
    EXPECT_EQ(rows.front().traffic.sent, want.sent);
    EXPECT_EQ(rows.front().traffic.received, want.received);
    EXPECT_EQ(rows.front().traffic.connections, want.connections);
    for (const std::string& app : kApps) {
      const std::vector<PeriodRow> appRows = archive->periods(PeriodKind::Month, app, month, next);
      ASSERT_EQ(appRows.size(), 1u);
      EXPECT_EQ(appRows.front().traffic.received, sum(merged_, month, next, app).received) << app;
      const auto zones = archive->zonePeriods(PeriodKind::Month, app, month, next);
      ASSERT_EQ(zones.size(), 2u) << app;
      for (const std::string& zone : {kZone, std::string()}) {
        ASSERT_EQ(zones.at(zone).size(), 1u);
        const Figures wantZone = sum(merged_, month, next, app, zone);
        EXPECT_EQ(zones.at(zone).front().traffic.sent, wantZone.sent) << app << " " << zone;
        EXPECT_EQ(zones.at(zone).front().traffic.connections, wantZone.connections) << app << " " << zone;
      }
    }
  }

  // Filling again, in this process or another, counts nothing twice.
  const Figures before = sum(merged_, 0, UINT64_MAX);
  fillAt(now);
  fillAt(now + kMinute);
  {
    auto again = openArchive();
    const std::vector<PeriodRow> months = again->periods(PeriodKind::Month, "", 0, UINT64_MAX);
    uint64_t sent = 0;
    for (const PeriodRow& row : months) sent += row.traffic.sent;
    EXPECT_EQ(sent, before.sent);
  }

  // Every view, its lines against the fixture by the view's own edges.
  clock_->set(now);
  const PeriodView dayView = view(*archive, PeriodKind::Day, first_, dayStart(kDays));
  ASSERT_EQ(dayView.lines.size(), static_cast<size_t>(kDays));
  expectLinesMatchFixture(dayView, true);
  for (const PeriodLine& line : dayView.lines) {
    if (line.gap) continue;
    // The add-in's last eight days or so come from its database, older ones
    // from the archive alone.
    if (line.end <= dayStart(kDays - 8)) {
      EXPECT_EQ(netflowhost::periodSource(line), "archive");
    }
    if (line.start >= dayStart(kDays - 6)) {
      EXPECT_EQ(netflowhost::periodSource(line), "database");
    }
  }
  EXPECT_TRUE(dayView.lines[kGapFrom].gap);
  EXPECT_TRUE(dayView.lines.back().running);
  EXPECT_GT(dayView.lines.back().unmergedBytes, 0u);

  const PeriodView hourView = view(*archive, PeriodKind::Hour, std::nullopt, std::nullopt);
  EXPECT_EQ(hourView.lines.size(), 48u);
  expectLinesMatchFixture(hourView, true);
  // The quiet hours of a recorded day are gaps, not zeros.
  const auto quiet = std::find_if(hourView.lines.begin(), hourView.lines.end(), [&](const PeriodLine& l) {
    return l.start == localMs(2026, 2, 20 + kDays - 1, 4);
  });
  ASSERT_NE(quiet, hourView.lines.end());
  EXPECT_TRUE(quiet->gap);

  const PeriodView monthView = view(*archive, PeriodKind::Month, first_, std::nullopt);
  expectLinesMatchFixture(monthView, true);
  // The running month's estimate: what it holds so far, at the pace so far.
  const PeriodLine& running = monthView.lines.back();
  ASSERT_TRUE(running.running);
  ASSERT_TRUE(running.estimate);
  const uint64_t monthStart = localMonthOf(now);
  const uint64_t monthEnd = localMs(2026, 6, 1);
  const Figures soFar = sum(merged_, monthStart, monthEnd);
  const Figures open = sum(unmerged_, monthStart, monthEnd);
  const long double pace = static_cast<long double>(monthEnd - monthStart) / static_cast<long double>(now + 1 - monthStart);
  EXPECT_EQ(running.estimate->sent, static_cast<uint64_t>(static_cast<long double>(soFar.sent + open.sent) * pace));
  EXPECT_EQ(running.estimate->received,
            static_cast<uint64_t>(static_cast<long double>(soFar.received + open.received) * pace));
  EXPECT_GT(running.estimate->sent, running.traffic.sent);

  const PeriodView yearView = view(*archive, PeriodKind::Year, std::nullopt, std::nullopt);
  ASSERT_EQ(yearView.lines.size(), 1u);
  const Figures all = sum(merged_, 0, UINT64_MAX);
  const Figures allOpen = sum(unmerged_, 0, UINT64_MAX);
  EXPECT_EQ(yearView.lines.front().traffic.sent, all.sent + allOpen.sent);
  EXPECT_EQ(netflowhost::periodTotal(yearView).received, all.received + allOpen.received);

  // The heaviest days, against the fixture's own ranking.
  const PeriodView top = view(*archive, PeriodKind::Day, std::nullopt, std::nullopt, 3);
  ASSERT_EQ(top.lines.size(), 3u);
  std::vector<std::pair<uint64_t, uint64_t>> ranked;  // total, day
  for (int day = 0; day < kDays; ++day) {
    Figures f = sum(merged_, dayStart(day), dayStart(day + 1));
    const Figures o = sum(unmerged_, dayStart(day), dayStart(day + 1));
    ranked.push_back({f.total() + o.total(), dayStart(day)});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(top.lines[i].start, ranked[i].second);
    EXPECT_EQ(top.lines[i].traffic.sent + top.lines[i].traffic.received, ranked[i].first);
  }

  // One application's months.
  const PeriodView appView = view(*archive, PeriodKind::Month, first_, std::nullopt, std::nullopt, kApps[1]);
  expectLinesMatchFixture(appView, true);

  // The forms: JSON, CSV and text carry the fixture's totals.
  const nlohmann::json json = netflowhost::periodJson(dayView);
  Figures dayWant = sum(merged_, first_, dayStart(kDays));
  const Figures dayOpen = sum(unmerged_, first_, dayStart(kDays));
  EXPECT_EQ(json["total"]["sent"].get<uint64_t>(), dayWant.sent + dayOpen.sent);
  EXPECT_EQ(json["total"]["received"].get<uint64_t>(), dayWant.received + dayOpen.received);
  uint64_t jsonSent = 0;
  for (const auto& line : json["lines"]) jsonSent += line.value("sent", uint64_t{0});
  EXPECT_EQ(jsonSent, dayWant.sent + dayOpen.sent);
  EXPECT_TRUE(json["lines"][kGapFrom]["gap"].get<bool>());
  EXPECT_FALSE(json["lines"][kGapFrom].contains("sent"));

  std::istringstream csv(netflowhost::periodCsv(dayView));
  std::string row;
  std::getline(csv, row);
  uint64_t csvSent = 0;
  size_t csvLines = 0;
  while (std::getline(csv, row)) {
    std::vector<std::string> cells;
    std::stringstream split(row);
    for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
    ASSERT_GE(cells.size(), 6u);
    if (!cells[5].empty()) csvSent += std::stoull(cells[5]);
    ++csvLines;
  }
  EXPECT_EQ(csvLines, static_cast<size_t>(kDays));
  EXPECT_EQ(csvSent, dayWant.sent + dayOpen.sent);

  const std::string text = netflowhost::periodText(dayView);
  EXPECT_NE(text.find(netflowhost::formatBytes(dayWant.sent + dayOpen.sent)), std::string::npos) << text;
  EXPECT_NE(text.find("no data until"), std::string::npos) << text;
  EXPECT_NE(text.find("(an estimate)"), std::string::npos) << text;
}

}  // namespace
}  // namespace ymtest
