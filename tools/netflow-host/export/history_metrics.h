// What `serve --metrics` exposes: counters of the traffic the history
// holds, per application and per application and zone.
//
// A counter must only grow, and the history does not: its rows go after
// seven days. So each counter counts the traffic stored since the serve
// began (its origin), read as the report reads it (aggregates and the
// detail no merge has covered yet), and never goes down: a read that sees
// less than the last one (a merge halfway done) leaves the counter as it
// was. Before the history's retention reaches the origin, the origin moves
// to the present and the counters carry on from their values, so they
// stay monotonic for as long as the serve runs. A new serve starts at zero
// again: a counter reset, as after any restart, and
// process_start_time_seconds says when. A monitor's restarts do not
// matter here: the history outlives them.
//
// Reading the history takes many queries; it is done at most once every
// few seconds, and a scrape in between gets the last reading.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "export/traffic_counters.h"
#include "ym/refptr.h"
#include "ymnetflowaction/appnetflowaction.h"

namespace netflowhost {

// The traffic the history holds for one application from a time on.
struct HistoryTraffic {
  ByteCounts bytes;
  uint64_t connections = 0;
  std::map<std::string, ByteCounts> zones;
  uint64_t unmergedRows = 0;
};

// Every application's traffic stored in [start, end), read through `facade`.
std::map<std::string, HistoryTraffic> readHistoryTraffic(ymnetflowaction::AppNetflowAction& facade, uint64_t start,
                                                         uint64_t end);

class HistoryMetrics {
 public:
  using Session = std::function<Ym::RefPtr<ymnetflowaction::AppNetflowAction>()>;
  HistoryMetrics(Session session, size_t ownSeries, uint64_t originMs, std::chrono::milliseconds refreshEvery);

  // The exposition, read afresh when the last reading is older than the
  // refresh interval. `nowMs` is the clock's UTC milliseconds.
  std::string exposition(uint64_t nowMs);

 private:
  struct Series {
    uint64_t value = 0;  // what was exposed last
    uint64_t base = 0;   // the value when the origin last moved
    uint64_t read = 0;   // the history's figure then
  };
  void refresh(uint64_t nowMs);
  uint64_t advance(Series& series, uint64_t read);

  std::mutex mutex_;
  Session session_;
  TrafficCounters counters_;
  uint64_t originMs_;
  const double startSeconds_;
  const std::chrono::milliseconds refreshEvery_;
  std::chrono::steady_clock::time_point lastRead_{};
  bool everRead_ = false;
  std::map<std::string, Series> series_;  // by application, direction and zone
  uint64_t unmergedRows_ = 0;
  double readSeconds_ = 0;
  double readAt_ = 0;
  uint64_t reads_ = 0;
  uint64_t failedReads_ = 0;
  std::string text_;
};

}  // namespace netflowhost
