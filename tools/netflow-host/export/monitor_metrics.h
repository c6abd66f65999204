// What `monitor --metrics` exposes: per application and zone the traffic
// the monitor handed to the add-in, the capture's rates of the last
// interval, and the health of the recording (merges, rows waiting for a
// merge, the capture's source, bytes without an owner, the flow export).
//
// The counters count from the monitor's start: a restarted monitor starts
// them at zero again, which Prometheus reads as a counter reset (rate() and
// increase() carry on across it), and process_start_time_seconds says when
// that was. Thread-safe: the recording loop adds, the server's threads read.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/traffic_counters.h"

namespace netflowhost {

// One connection's traffic in one interval, as the add-in stores it.
struct ConnectionTraffic {
  std::string key;  // tells connections apart (socket and peer)
  std::string application;
  std::string zone;
  ByteCounts bytes;
};

struct ExportHealth {
  uint64_t exported = 0;
  uint64_t dropped = 0;
  uint64_t failures = 0;
  uint64_t queued = 0;
};

class MonitorMetrics {
 public:
  MonitorMetrics(size_t ownSeries, std::string source, double startSeconds);

  // One interval: the connections with bytes, how long it was, how many
  // connections the capture tracks, rows the add-in was handed, and the
  // total of bytes left out for want of an owner so far.
  void addInterval(const std::vector<ConnectionTraffic>& connections, uint64_t intervalMs, uint64_t tracked,
                   uint64_t rowsHanded, uint64_t unattributedBytes, double nowSeconds);
  // A merge ran from `startSeconds` to `endSeconds` (UTC).
  void mergeDone(double startSeconds, double endSeconds);
  void exportHealth(const ExportHealth& health);

  // The exposition's text.
  std::string exposition() const;

 private:
  mutable std::mutex mutex_;
  TrafficCounters counters_;
  const std::string source_;
  const double startSeconds_;
  uint64_t intervals_ = 0;
  ByteCounts lastInterval_;
  uint64_t lastIntervalMs_ = 0;
  uint64_t tracked_ = 0;
  uint64_t rowsHanded_ = 0;
  uint64_t rowsSinceMerge_ = 0;
  uint64_t unattributed_ = 0;
  uint64_t merges_ = 0;
  std::optional<double> lastMergeEnd_;
  double lastMergeSeconds_ = 0;
  std::optional<ExportHealth> export_;
  // Connections seen, by key, with the interval they were last seen in:
  // one that reappears within an hour is the same connection.
  std::unordered_map<std::string, uint64_t> seen_;
  double lastPrune_ = 0;
};

}  // namespace netflowhost
