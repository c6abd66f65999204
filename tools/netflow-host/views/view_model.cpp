#include "view_model.h"

#include <algorithm>
#include <map>

#include "output/text_format.h"

namespace netflowhost {

namespace {

std::string joinedSources(const std::string& word, const std::vector<std::string>& parts) {
  std::string out = word;
  for (const std::string& p : parts) out += " " + p;
  return out;
}

}  // namespace

Figure bytesFigure(uint64_t bytes, std::string source) {
  return {std::move(source), std::to_string(bytes), formatBytes(bytes)};
}

Figure signedBytesFigure(int64_t bytes, std::string source) {
  return {std::move(source), std::to_string(bytes), formatSignedBytes(bytes)};
}

Figure countFigure(uint64_t count, std::string source) {
  return {std::move(source), std::to_string(count), std::to_string(count)};
}

Figure sizeFigure(int64_t bytes, bool fromZero, std::string source) {
  if (fromZero && bytes >= 0) return bytesFigure(static_cast<uint64_t>(bytes), std::move(source));
  return signedBytesFigure(bytes, std::move(source));
}

Figure durationFigure(uint64_t ms, std::string source) {
  return {std::move(source), std::to_string(ms), formatDuration(ms)};
}

std::string appPointer(size_t app) { return "/apps/" + std::to_string(app); }

std::string domainPointer(size_t app, size_t domain) {
  return appPointer(app) + "/domains/" + std::to_string(domain);
}

TrendView trendView(const Report& report, size_t app) {
  const std::vector<TrendBucket>& trend = report.apps[app].trend;
  TrendView view;
  view.size = report.bucketSize;
  view.start = trend.empty() ? report.start : trend.front().start;
  view.end = trend.empty() ? report.start : trend.back().end;
  for (size_t i = 0; i < trend.size(); ++i) {
    const std::string at = appPointer(app) + "/trend/" + std::to_string(i) + "/flow";
    view.buckets.push_back({trend[i].start, trend[i].end, trend[i].flow, bytesFigure(trend[i].flow, at)});
  }
  for (size_t i = 0; i < view.buckets.size(); ++i) {
    if (view.buckets[i].bytes > 0 && (!view.largest || view.buckets[i].bytes > view.buckets[*view.largest].bytes)) {
      view.largest = i;
    }
  }
  return view;
}

TrendScale sharedTrendScale(const Report& report) {
  TrendScale scale;
  for (size_t a = 0; a < report.apps.size(); ++a) {
    const auto& trend = report.apps[a].trend;
    for (size_t i = 0; i < trend.size(); ++i) {
      if (trend[i].flow <= scale.bytes) continue;
      scale.bytes = trend[i].flow;
      scale.figure = bytesFigure(trend[i].flow, appPointer(a) + "/trend/" + std::to_string(i) + "/flow");
    }
  }
  return scale;
}

std::vector<ZoneTotal> zoneTotals(const Report& report) {
  struct Sums {
    ZoneTotal total;
    std::vector<std::string> sentParts;
    std::vector<std::string> receivedParts;
  };
  std::map<std::vector<std::string>, Sums> byZones;
  std::vector<std::vector<std::string>> order;  // first seen first, for equal totals
  for (size_t a = 0; a < report.apps.size(); ++a) {
    const AppLine& app = report.apps[a];
    for (size_t d = 0; d < app.domains.size(); ++d) {
      const DomainLine& domain = app.domains[d];
      auto [it, added] = byZones.try_emplace(domain.zones);
      if (added) order.push_back(domain.zones);
      Sums& sums = it->second;
      sums.total.zones = domain.zones;
      sums.total.sent += domain.summary.send_flow;
      sums.total.received += domain.summary.recv_flow;
      sums.total.peers += 1;
      sums.sentParts.push_back(domainPointer(a, d) + "/summary/send_flow");
      sums.receivedParts.push_back(domainPointer(a, d) + "/summary/recv_flow");
    }
  }
  std::vector<ZoneTotal> totals;
  for (const auto& zones : order) {
    Sums& sums = byZones[zones];
    ZoneTotal total = sums.total;
    total.sentFigure = bytesFigure(total.sent, joinedSources("sum", sums.sentParts));
    total.receivedFigure = bytesFigure(total.received, joinedSources("sum", sums.receivedParts));
    std::vector<std::string> all = sums.sentParts;
    all.insert(all.end(), sums.receivedParts.begin(), sums.receivedParts.end());
    total.totalFigure = bytesFigure(total.sent + total.received, joinedSources("sum", all));
    totals.push_back(std::move(total));
  }
  std::stable_sort(totals.begin(), totals.end(), [](const ZoneTotal& x, const ZoneTotal& y) {
    return x.sent + x.received > y.sent + y.received;
  });
  return totals;
}

}  // namespace netflowhost
