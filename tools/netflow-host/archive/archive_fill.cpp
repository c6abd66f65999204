#include "archive/archive_fill.h"

#include <algorithm>
#include <vector>

#include "ym/platform/env.h"
#include "ym/refptr.h"

namespace netflowhost {

using ymnetflowaction::AppNetflowAction;

namespace {

constexpr uint64_t kDayMs = 86400000;
constexpr uint64_t kAddinKeepsMs = 7 * kDayMs;

// The ids of `array` (released here), as the centre names them.
std::vector<std::string> idsOf(ymnetflowaction::AppDataArray* array) {
  auto owned = Ym::RefPtr<ymnetflowaction::AppDataArray>::adopt(array);
  std::vector<std::string> ids;
  for (int32_t i = 0; owned && i < owned->size(); ++i) {
    const ymnetflowaction::AppData* app = owned->at(static_cast<uint32_t>(i));
    ymapps::LocalAppInfo* info = app ? app->appInfo() : nullptr;
    if (!info) continue;
    std::string id = info->id() ? info->id() : "";
    info->release();
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  }
  return ids;
}

bool anyAggregate(AppNetflowAction& facade, uint64_t start, uint64_t end) {
  auto owned = Ym::RefPtr<ymnetflowaction::AppDataArray>::adopt(facade.getActionApps(start, end));
  return owned && owned->size() > 0;
}

// The stamp of the oldest aggregate, by halving: whether any aggregate lies
// in [0, t) is one question. Null when there is none before `end`.
std::optional<uint64_t> oldestAggregate(AppNetflowAction& facade, uint64_t end) {
  if (!anyAggregate(facade, 0, end)) return std::nullopt;
  uint64_t none = 0, some = end;  // [0, none] holds no aggregate, [0, some) one
  while (some - none > 1) {
    const uint64_t middle = none + (some - none) / 2;
    if (anyAggregate(facade, 0, middle)) {
      some = middle;
    } else {
      none = middle;
    }
  }
  return some - 1;
}

// The hours of [from, to) with aggregates, oldest first: a stretch without
// any is passed over with one question, so that a long gap costs little.
void hoursWithRows(AppNetflowAction& facade, uint64_t from, uint64_t to, std::vector<uint64_t>& out) {
  if (from >= to || !anyAggregate(facade, from, to)) return;
  const uint64_t next = nextPeriodStart(PeriodKind::Hour, from);
  if (next >= to) {
    out.push_back(from);
    return;
  }
  uint64_t middle = periodStart(PeriodKind::Hour, from + (to - from) / 2);
  if (middle <= from) middle = next;
  hoursWithRows(facade, from, middle, out);
  hoursWithRows(facade, middle, to, out);
}

HourFigures readHour(AppNetflowAction& facade, uint64_t start, uint64_t end, ZoneCache& zones) {
  HourFigures hour;
  hour.start = start;
  for (const std::string& app : idsOf(facade.getActionApps(start, end))) {
    ymnetflowaction::AppActionSummary summary{};
    facade.getAppSummary(app, start, end, summary);
    hour.apps[app] = Traffic{summary.send_flow, summary.recv_flow, summary.count};
    auto rows = Ym::RefPtr<ymnetflowaction::DomainActionArray>::adopt(facade.getDomainActions(app, start, end));
    for (int32_t i = 0; rows && i < rows->size(); ++i) {
      const ymnetflowaction::DomainAction* row = rows->at(static_cast<uint32_t>(i));
      if (!row) continue;
      Traffic& t = hour.zones[{app, zones.zoneOf(facade, app, row->domain())}];
      t.sent += row->sendFlow();
      t.received += row->recvFlow();
      t.connections += row->count();
    }
  }
  return hour;
}

}  // namespace

std::string ZoneCache::zoneOf(AppNetflowAction& facade, const std::string& appId, const std::string& domain) {
  const auto key = std::make_pair(appId, domain);
  if (auto it = zones_.find(key); it != zones_.end()) return it->second;
  // Every zone row of the name, oldest first: the newest says where it is
  // now. A name without one is in no known zone ("").
  std::string zone;
  auto texts = Ym::RefPtr<ymnetflowaction::AppStringArray>::adopt(facade.getDomainZones(appId, domain, 0));
  for (int32_t i = 0; texts && i < texts->size(); ++i) {
    if (const ymnetflowaction::AppString* text = texts->at(static_cast<uint32_t>(i))) zone = text->value();
  }
  constexpr size_t kMostKept = 200000;  // bounded: a long-running monitor forgets and asks again
  if (zones_.size() >= kMostKept) zones_.clear();
  zones_.emplace(key, zone);
  return zone;
}

uint64_t addinRetentionLine(uint64_t now) {
  // The add-in's own rule, as its merge computes it: today's local
  // midnight less seven days of milliseconds.
  const uint64_t midnight = periodStart(PeriodKind::Day, now);
  return midnight > kAddinKeepsMs ? midnight - kAddinKeepsMs : 0;
}

FillResult fillArchive(Archive& archive, AppNetflowAction& facade, uint64_t now, ZoneCache& zones) {
  FillResult result;
  const uint64_t end = now + 1;
  uint64_t from = archive.settledBefore();
  if (from == 0) {
    const std::optional<uint64_t> oldest = oldestAggregate(facade, end);
    if (!oldest) return result;
    from = periodStart(PeriodKind::Hour, *oldest);
  }
  if (from >= end) return result;
  result.from = from;
  std::vector<uint64_t> hours;
  hoursWithRows(facade, from, end, hours);
  // An hour the last fill read holds what it held then unless a merge
  // stamped rows in it since: one question instead of reading it again.
  const uint64_t seen = archive.readThrough();
  std::vector<HourFigures> figures;
  uint64_t newest = 0;
  for (uint64_t start : hours) {
    const uint64_t hourEnd = std::min(nextPeriodStart(PeriodKind::Hour, start), end);
    newest = std::max(newest, start);
    if (hourEnd <= seen || (start < seen && !anyAggregate(facade, seen, hourEnd))) {
      ++result.hoursKept;
      continue;
    }
    HourFigures hour = readHour(facade, start, hourEnd, zones);
    if (!hour.apps.empty() || !hour.zones.empty()) figures.push_back(std::move(hour));
  }
  result.hoursWithRows = figures.size();
  // Settled: every hour before the newest one with aggregates, and every
  // hour a day or more before the add-in's retention line (a merge after
  // midnight moves the line a day on).
  const uint64_t retention = addinRetentionLine(now);
  const uint64_t keepHeld = retention > kDayMs ? periodStart(PeriodKind::Hour, retention + kDayMs) : 0;
  uint64_t settled = std::min(keepHeld, periodStart(PeriodKind::Hour, now));
  if (!hours.empty()) settled = std::max(settled, newest);
  const Archive::Applied applied = archive.apply(figures, settled, keepHeld, now, end);
  result.hoursWritten = applied.hoursWritten;
  result.hoursKept += applied.hoursKept;
  result.settledBefore = archive.settledBefore();
  return result;
}

}  // namespace netflowhost
