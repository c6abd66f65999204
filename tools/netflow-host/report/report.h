// The report a product's user interface shows: per application its
// totals, its top remote names with zones and ports, and its traffic trend,
// read through one query session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ymnetflowaction/appnetflowaction.h"

namespace netflowhost {

struct DomainLine {
  std::string domain;
  ymnetflowaction::DomainActionSummary summary{};
  std::vector<std::string> zones;  // distinct, in the order first seen
};

struct TrendPoint {
  uint64_t time = 0;  // end of the point's bucket
  uint64_t flow = 0;  // cumulative bytes sent and received
};

struct AppLine {
  std::string id;
  std::string name;
  ymnetflowaction::AppActionSummary summary{};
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
// `onlyApp` when given. Applications the application centre does not know
// cannot be named and are left out.
Report collectReport(ymnetflowaction::AppNetflowAction& facade, const std::string& user, uint64_t start,
                     uint64_t end, const std::optional<std::string>& onlyApp);

// Five trend points of one application over [start, end).
std::vector<TrendPoint> readTrend(ymnetflowaction::AppNetflowAction& facade, const std::string& appId,
                                  uint64_t start, uint64_t end);

nlohmann::json reportJson(const Report& report);

}  // namespace netflowhost
