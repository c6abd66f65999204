#include "report/report.h"

#include <algorithm>
#include <map>
#include <set>

#include "query/result_json.h"
#include "ym/refptr.h"

namespace netflowhost {

using nlohmann::json;
using ymnetflowaction::AppNetflowAction;

namespace {

constexpr uint64_t kHourMs = 3600000;

struct NamedApp {
  std::string id;
  std::string name;
};

// Adds the applications of `array` (released here) not yet in `apps`.
void collectApps(ymnetflowaction::AppDataArray* array, std::vector<NamedApp>& apps) {
  auto owned = Ym::RefPtr<ymnetflowaction::AppDataArray>::adopt(array);
  if (!owned) return;
  for (int32_t i = 0; i < owned->size(); ++i) {
    const ymnetflowaction::AppData* app = owned->at(static_cast<uint32_t>(i));
    ymapps::LocalAppInfo* info = app ? app->appInfo() : nullptr;
    if (!info) continue;
    NamedApp named{info->id() ? info->id() : "", info->name() ? info->name() : ""};
    info->release();
    if (named.id.empty()) continue;
    const bool known = std::any_of(apps.begin(), apps.end(), [&](const NamedApp& a) { return a.id == named.id; });
    if (!known) apps.push_back(named);
  }
}

// Adds the texts of `array` (released here) not yet in `texts`.
void collectTexts(ymnetflowaction::AppStringArray* array, std::vector<std::string>& texts) {
  auto owned = Ym::RefPtr<ymnetflowaction::AppStringArray>::adopt(array);
  if (!owned) return;
  for (int32_t i = 0; i < owned->size(); ++i) {
    const ymnetflowaction::AppString* text = owned->at(static_cast<uint32_t>(i));
    if (!text) continue;
    std::string value = text->value();
    if (std::find(texts.begin(), texts.end(), value) == texts.end()) texts.push_back(std::move(value));
  }
}

uint64_t traffic(const DomainLine& d) { return d.summary.send_flow + d.summary.recv_flow; }
uint64_t traffic(const AppLine& a) { return a.summary.send_flow + a.summary.recv_flow; }

}  // namespace

// A merge stamps its aggregate rows with its window's last millisecond and
// then deletes the detail below it, a step at a time (the row on that very
// millisecond stays until the next merge). So a detail row is already in
// the range's aggregates exactly when the application has an aggregate row
// at or after the row's time within the range; that holds for every row up
// to some time and for none after, so the border is found by halving.
std::vector<DetailRow> unmergedRows(AppNetflowAction& facade, const std::string& appId, uint64_t start,
                                    uint64_t end) {
  auto array = Ym::RefPtr<ymnetflowaction::AppNetflowArray>::adopt(facade.getNetflows(appId, start, end));
  std::vector<DetailRow> rows;
  if (!array) return rows;
  for (int32_t i = 0; i < array->size(); ++i) {
    const ymnetflowaction::AppNetflow* r = array->at(static_cast<uint32_t>(i));
    if (!r) continue;
    const std::string domain = r->domain();
    rows.push_back({r->timestamp(), r->sendFlow(), r->recvFlow(), r->duration(), domain,
                    domain + std::to_string(r->pid()) + std::to_string(r->prot()) + std::to_string(r->localPort()) +
                        std::to_string(r->remotePort()) + r->localIp() + r->remoteIp(),
                    r->zone()});
  }
  if (rows.empty()) return rows;
  std::vector<uint64_t> stamps;
  for (const DetailRow& r : rows) stamps.push_back(r.timestamp);
  std::sort(stamps.begin(), stamps.end());
  stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
  auto covered = [&](uint64_t stamp) {
    std::vector<NamedApp> mergedSince;
    collectApps(facade.getActionApps(stamp, end), mergedSince);
    return std::any_of(mergedSince.begin(), mergedSince.end(), [&](const NamedApp& a) { return a.id == appId; });
  };
  size_t uncovered = 0;  // the first stamp not covered
  for (size_t past = stamps.size(); uncovered < past;) {
    const size_t middle = uncovered + (past - uncovered) / 2;
    if (covered(stamps[middle])) {
      uncovered = middle + 1;
    } else {
      past = middle;
    }
  }
  if (uncovered > 0) {
    const uint64_t border = stamps[uncovered - 1];
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const DetailRow& r) { return r.timestamp <= border; }),
               rows.end());
  }
  return rows;
}

namespace {

Unmerged sumRows(const std::vector<DetailRow>& rows, const std::string* domain) {
  Unmerged u;
  std::set<std::string> connections;
  for (const DetailRow& r : rows) {
    if (domain && r.domain != *domain) continue;
    ++u.rows;
    u.sendFlow += r.sendFlow;
    u.recvFlow += r.recvFlow;
    u.duration += r.duration;
    connections.insert(r.connection);
  }
  u.count = connections.size();
  return u;
}

std::vector<DomainLine> readDomains(AppNetflowAction& facade, const std::string& appId, uint64_t start, uint64_t end,
                                    const std::vector<DetailRow>& detail) {
  std::vector<std::string> names;
  collectTexts(facade.getActionDomains(appId, start, end), names);
  collectTexts(facade.getNetflowDomains(appId, start, end), names);
  // The merged part of each domain: its aggregate rows in the range.
  std::map<std::string, ymnetflowaction::DomainActionSummary> merged;
  auto aggregates = Ym::RefPtr<ymnetflowaction::DomainActionArray>::adopt(facade.getDomainActions(appId, start, end));
  for (int32_t i = 0; aggregates && i < aggregates->size(); ++i) {
    const ymnetflowaction::DomainAction* row = aggregates->at(static_cast<uint32_t>(i));
    if (!row) continue;
    auto& m = merged[row->domain()];
    m.send_flow += row->sendFlow();
    m.recv_flow += row->recvFlow();
    m.duration += row->duration();
    m.count += row->count();
  }
  std::vector<DomainLine> domains;
  for (const std::string& name : names) {
    DomainLine line;
    line.domain = name;
    line.summary = merged[name];
    line.unmerged = sumRows(detail, &name);
    if (line.unmerged.rows == 0 && line.summary.count == 0 && line.summary.send_flow + line.summary.recv_flow == 0) {
      continue;  // a merged detail row at a window's edge, already in the aggregates
    }
    line.summary.send_flow += line.unmerged.sendFlow;
    line.summary.recv_flow += line.unmerged.recvFlow;
    line.summary.duration += line.unmerged.duration;
    line.summary.count += line.unmerged.count;
    std::vector<std::string> ports;
    collectTexts(facade.getDomainPorts(appId, name, start), ports);
    line.summary.ports = ports.empty() ? "" : ports.front();
    collectTexts(facade.getDomainZones(appId, name, start), line.zones);
    domains.push_back(std::move(line));
  }
  std::stable_sort(domains.begin(), domains.end(),
                   [](const DomainLine& a, const DomainLine& b) { return traffic(a) > traffic(b); });
  return domains;
}

// The name the application centre gives `appId`, or the id itself.
std::string nameOf(AppNetflowAction& facade, const std::string& appId) {
  std::vector<NamedApp> apps;
  collectApps(facade.getActionApps(0, UINT64_MAX), apps);
  collectApps(facade.getNetflowApps(0, UINT64_MAX), apps);
  for (const NamedApp& a : apps) {
    if (a.id == appId && !a.name.empty()) return a.name;
  }
  return appId;
}

// An application's bytes per bucket of `layout`: the aggregates stamped in
// each bucket and the unmerged detail rows by their stamps. The facade's own
// trend (getAppFlowTrend) has five buckets, leaves out rows stamped on its
// inner edges and reads the detail table below an hour, so the aggregates
// are summed here one bucket at a time, each [lower, upper) exactly.
std::vector<TrendBucket> readTrend(AppNetflowAction& facade, const std::string& appId, const TrendLayout& layout,
                                   const std::vector<DetailRow>& detail, bool merged) {
  std::vector<TrendBucket> trend;
  for (size_t i = 0; i + 1 < layout.edges.size(); ++i) {
    TrendBucket bucket{layout.edges[i], layout.edges[i + 1], 0};
    if (merged) {
      ymnetflowaction::AppActionSummary inBucket{};
      facade.getAppSummary(appId, bucket.start, bucket.end, inBucket);
      bucket.flow = inBucket.send_flow + inBucket.recv_flow;
    }
    trend.push_back(bucket);
  }
  for (const DetailRow& r : detail) {
    const auto after = std::upper_bound(layout.edges.begin(), layout.edges.end(), r.timestamp);
    if (after == layout.edges.begin() || after == layout.edges.end()) continue;  // outside the range
    trend[static_cast<size_t>(after - layout.edges.begin()) - 1].flow += r.sendFlow + r.recvFlow;
  }
  return trend;
}

// The fine buckets summed into the buckets of `coarse`, whose edges are
// edges of the fine ones.
std::vector<TrendBucket> coarsen(const std::vector<TrendBucket>& fine, const TrendLayout& coarse) {
  std::vector<TrendBucket> out;
  for (size_t i = 0; i + 1 < coarse.edges.size(); ++i) out.push_back({coarse.edges[i], coarse.edges[i + 1], 0});
  for (const TrendBucket& b : fine) {
    const auto after = std::upper_bound(coarse.edges.begin(), coarse.edges.end(), b.start);
    if (after == coarse.edges.begin() || after == coarse.edges.end()) continue;
    out[static_cast<size_t>(after - coarse.edges.begin()) - 1].flow += b.flow;
  }
  return out;
}

// A week whose traffic lies within two days reads best in hours.
constexpr uint64_t kWeekInHoursMs = 8 * 24 * kHourMs;
constexpr uint64_t kHoursAtMostMs = 2 * 24 * kHourMs;

json unmergedJson(const Unmerged& u) {
  return json{{"rows", u.rows}, {"send_flow", u.sendFlow}, {"recv_flow", u.recvFlow}, {"duration", u.duration},
              {"count", u.count}};
}

}  // namespace

std::vector<UnmergedFlow> unmergedFlows(AppNetflowAction& facade, const std::string& appId, uint64_t start,
                                        uint64_t end) {
  std::vector<UnmergedFlow> flows;
  for (const DetailRow& r : unmergedRows(facade, appId, start, end)) flows.push_back({r.timestamp, r.sendFlow, r.recvFlow});
  return flows;
}

std::vector<std::string> applicationsWithRows(AppNetflowAction& facade) {
  std::vector<NamedApp> apps;
  collectApps(facade.getActionApps(0, UINT64_MAX), apps);
  collectApps(facade.getNetflowApps(0, UINT64_MAX), apps);
  std::vector<std::string> ids;
  for (const NamedApp& a : apps) ids.push_back(a.id);
  return ids;
}

Report collectReport(AppNetflowAction& facade, const std::string& user, uint64_t start, uint64_t end,
                     const std::optional<std::string>& onlyApp) {
  Report report;
  report.user = user;
  report.start = start;
  report.end = end;
  const BucketSize size = bucketSizeFor(start, end);
  const bool weekInHours = size == BucketSize::Day && end - start <= kWeekInHoursMs;
  const TrendLayout layout = trendLayout(start, end, weekInHours ? BucketSize::Hour : size);
  report.bucketSize = layout.size;
  std::vector<NamedApp> apps;
  if (onlyApp) {
    apps.push_back({*onlyApp, nameOf(facade, *onlyApp)});
  } else {
    collectApps(facade.getActionApps(start, end), apps);
    collectApps(facade.getNetflowApps(start, end), apps);
  }
  for (const NamedApp& app : apps) {
    AppLine line;
    line.id = app.id;
    line.name = app.name.empty() ? app.id : app.name;
    facade.getAppSummary(app.id, start, end, line.summary);
    if (start > 0) {
      // The newest sizes before the range; none (or all zero, which reads
      // the same) means the range's sizes count from zero.
      ymnetflowaction::AppActionSummary before{};
      facade.getAppSummary(app.id, 0, start, before);
      line.sizesFromZero = before.app_inc == 0 && before.data_inc == 0 && before.file_count == 0;
    } else {
      line.sizesFromZero = true;
    }
    const std::vector<DetailRow> detail = unmergedRows(facade, app.id, start, end);
    line.unmerged = sumRows(detail, nullptr);
    line.summary.send_flow += line.unmerged.sendFlow;
    line.summary.recv_flow += line.unmerged.recvFlow;
    line.summary.duration += line.unmerged.duration;
    line.summary.count += line.unmerged.count;
    line.domains = readDomains(facade, app.id, start, end, detail);
    const bool merged = line.summary.send_flow + line.summary.recv_flow > line.unmerged.sendFlow + line.unmerged.recvFlow;
    line.trend = readTrend(facade, app.id, layout, detail, merged);
    line.trendFromMerges = merged;
    line.trendFromDetail = line.unmerged.sendFlow + line.unmerged.recvFlow > 0;
    report.apps.push_back(std::move(line));
  }
  if (weekInHours) {
    uint64_t first = UINT64_MAX, last = 0;
    for (const AppLine& app : report.apps) {
      for (const TrendBucket& b : app.trend) {
        if (b.flow == 0) continue;
        first = std::min(first, b.start);
        last = std::max(last, b.end);
      }
    }
    if (first < last && last - first > kHoursAtMostMs) {
      const TrendLayout days = trendLayout(start, end, BucketSize::Day);
      for (AppLine& app : report.apps) app.trend = coarsen(app.trend, days);
      report.bucketSize = BucketSize::Day;
    }
  }
  std::stable_sort(report.apps.begin(), report.apps.end(),
                   [](const AppLine& a, const AppLine& b) { return traffic(a) > traffic(b); });
  return report;
}

json reportJson(const Report& report) {
  json apps = json::array();
  for (const AppLine& app : report.apps) {
    json domains = json::array();
    for (const DomainLine& d : app.domains) {
      domains.push_back({{"domain", d.domain},
                         {"names", d.names},
                         {"zones", d.zones},
                         {"summary", toJson(d.summary)},
                         {"unmerged", unmergedJson(d.unmerged)}});
    }
    json trend = json::array();
    for (const TrendBucket& b : app.trend) trend.push_back({{"start", b.start}, {"time", b.end}, {"flow", b.flow}});
    apps.push_back({{"id", app.id},
                    {"name", app.name},
                    {"summary", toJson(app.summary)},
                    {"unmerged", unmergedJson(app.unmerged)},
                    {"sizesFromZero", app.sizesFromZero},
                    {"trendFromMerges", app.trendFromMerges},
                    {"trendFromDetail", app.trendFromDetail},
                    {"domains", domains},
                    {"trend", trend}});
  }
  json out{{"user", report.user},
           {"start", report.start},
           {"end", report.end},
           {"bucket", bucketSizeName(report.bucketSize)},
           {"apps", apps}};
  if (!report.trendNote.empty()) out["trendNote"] = report.trendNote;
  if (!report.hostPattern.empty()) out["hostPattern"] = report.hostPattern;
  return out;
}

}  // namespace netflowhost
