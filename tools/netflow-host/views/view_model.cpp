/*
 * Turns the cumulative points of a trend into bytes per bucket, and the remote names of a report's
 * applications into totals per set of zones. Each amount passes through a small builder that pairs
 * its exact decimal and its display text with a source formula. The formulas hold JSON pointers
 * made of positions in the report's own lists, so they fit only a report whose entries stand in
 * the same order. No state is kept between calls.
 */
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

std::string appPointer(size_t app) { return "/apps/" + std::to_string(app); }

std::string domainPointer(size_t app, size_t domain) {
  return appPointer(app) + "/domains/" + std::to_string(domain);
}

TrendView trendView(const std::vector<TrendPoint>& trend, size_t app, uint64_t start) {
  TrendView view;
  view.start = start;
  // Without points the view has no buckets and ends where it starts; back() needs a point to read.
  view.end = trend.empty() ? start : trend.back().time;
  view.fromAggregates = !ymnetflowaction::trendFromDetail(start, view.end);
  uint64_t previous = 0;
  for (size_t i = 0; i < trend.size(); ++i) {
    Bucket bucket;
    // Buckets after the first begin one millisecond after the previous
    // one's end, as the facade cuts them.
    bucket.lower = i == 0 ? start : trend[i - 1].time + 1;
    bucket.upper = trend[i].time;
    // `flow` is a running total, so a bucket holds its rise since the point before: flows of 100,
    // 250, 250 give 100, 150, 0. The subtraction is unsigned and relies on totals that never fall.
    bucket.bytes = trend[i].flow - previous;
    const std::string here = appPointer(app) + "/trend/" + std::to_string(i) + "/flow";
    // For the first bucket the index wraps round, but its source is `here` alone and this text
    // goes unused.
    const std::string before = appPointer(app) + "/trend/" + std::to_string(i - 1) + "/flow";
    bucket.figure = bytesFigure(bucket.bytes, i == 0 ? here : "delta " + here + " " + before);
    previous = trend[i].flow;
    view.buckets.push_back(std::move(bucket));
  }
  return view;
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
      // The whole vector is the key: the same zones in another order form a group of their own.
      auto [it, added] = byZones.try_emplace(domain.zones);
      if (added) order.push_back(domain.zones);
      Sums& sums = it->second;
      sums.total.zones = domain.zones;
      sums.total.sent += domain.summary.send_flow;
      sums.total.received += domain.summary.recv_flow;
      // Counts domain lines, so a name listed under two applications adds two.
      sums.total.peers += 1;
      sums.sentParts.push_back(domainPointer(a, d) + "/summary/send_flow");
      sums.receivedParts.push_back(domainPointer(a, d) + "/summary/recv_flow");
    }
  }
  std::vector<ZoneTotal> totals;
  // The map iterates by zone text; `order` keeps the sequence that the stable sort preserves among
  // equal totals.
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
