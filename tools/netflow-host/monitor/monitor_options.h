// What `monitor` was asked to do, read from its command line once, before
// the split: both of its processes work from the same options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "monitor/monitor_exports.h"
#include "process/product_home.h"

namespace netflowhost {

inline constexpr uint64_t kDefaultIntervalMs = 1000;

struct MonitorOptions {
  ProductHome where;
  std::string user;
  uint64_t intervalMs = kDefaultIntervalMs;
  std::optional<uint64_t> seconds;
  std::optional<uint64_t> mergeEvery;
  MonitorExportOptions exports;  // --metrics, --ipfix
};

}  // namespace netflowhost
