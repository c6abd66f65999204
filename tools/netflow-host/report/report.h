// The report a product's user interface shows: per application its
// totals, its top remote names with zones and ports, and its traffic trend,
// read through one query session.
//
// Aggregates are written by the merge; until then the traffic of the range
// lives only in detail rows. The totals add both: the aggregates (the
// summaries and the per-domain aggregate rows of the facade) and the detail
// rows the facade still returns that no merge has covered yet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ymnetflowaction/appnetflowaction.h"

namespace netflowhost {

// Traffic of detail rows that no merge has covered yet.
struct Unmerged {
  uint64_t rows = 0;
  uint64_t sendFlow = 0;
  uint64_t recvFlow = 0;
  uint64_t duration = 0;
  uint64_t count = 0;  // distinct connections
};

struct DomainLine {
  std::string domain;
  ymnetflowaction::DomainActionSummary summary{};  // merged and unmerged together
  Unmerged unmerged;
  std::vector<std::string> zones;  // distinct, in the order first seen
};

struct TrendPoint {
  uint64_t time = 0;  // end of the point's bucket
  uint64_t flow = 0;  // bytes sent and received in the bucket
};

struct AppLine {
  std::string id;
  std::string name;
  ymnetflowaction::AppActionSummary summary{};  // merged and unmerged together
  Unmerged unmerged;
  // No size was measured before the range: app_inc and data_inc are then
  // the sizes measured in it, not their growth.
  bool sizesFromZero = false;
  std::vector<DomainLine> domains;  // busiest first
  std::vector<TrendPoint> trend;
};

struct Report {
  std::string user;
  uint64_t start = 0;
  uint64_t end = 0;
  std::vector<AppLine> apps;  // busiest first
  std::string trendNote;      // where the trend comes from, when not the range itself
};

// Applications with aggregate or detail rows in [start, end), or only
// `onlyApp` when given. The facade names an application only through the
// application centre, so a reader first lets the centre answer every id
// (recorded_apps.h); an application the centre has no name for shows under
// its id.
Report collectReport(ymnetflowaction::AppNetflowAction& facade, const std::string& user, uint64_t start,
                     uint64_t end, const std::optional<std::string>& onlyApp);

// Every application with aggregate or detail rows at any time, in the
// order the facade lists them.
std::vector<std::string> applicationsWithRows(ymnetflowaction::AppNetflowAction& facade);

// Five trend points of one application over [start, end), each the bytes
// of its own bucket.
std::vector<TrendPoint> readTrend(ymnetflowaction::AppNetflowAction& facade, const std::string& appId,
                                  uint64_t start, uint64_t end);

// True when any application has traffic not merged yet.
bool hasUnmerged(const Report& report);
bool hasSizesFromZero(const Report& report);

nlohmann::json reportJson(const Report& report);

}  // namespace netflowhost
