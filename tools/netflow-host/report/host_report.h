// `report --by-host`: the report's peers grouped by host across the
// applications: which applications talked to each host, and how much each.
// A peer's host is the name most recently seen for its address
// (report/peer_names.h), or the address itself when none was; so each
// peer's bytes count under one host only.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/report.h"

namespace netflowhost {

struct HostTraffic {
  uint64_t sent = 0;
  uint64_t received = 0;
  uint64_t count = 0;     // connections
  uint64_t duration = 0;  // ms
};

struct HostApp {
  std::string id;
  std::string name;
  std::vector<std::string> addresses;  // the peers of this application under the host, busiest first
  HostTraffic traffic;
};

struct HostLine {
  std::string host;
  bool named = false;                  // a name; else the address stands for the host
  std::vector<std::string> addresses;  // distinct, in the order first met
  std::vector<HostApp> apps;           // busiest first
  HostTraffic traffic;
};

struct HostReport {
  std::string user;
  uint64_t start = 0;
  uint64_t end = 0;
  std::vector<HostLine> hosts;  // busiest first, then by host
};

HostReport groupByHost(const Report& report);

nlohmann::json hostReportJson(const HostReport& report);
std::string hostReportCsv(const HostReport& report);
void printHostReport(std::ostream& out, const HostReport& report, bool utc);

}  // namespace netflowhost
