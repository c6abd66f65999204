// Counters of bytes and connections per application, and of bytes per
// application and zone, as the exposition carries them. The number of
// series is bounded: the first `ownSeries` applications seen get series
// of their own, every later one is added to the application "other". An
// application keeps its place once it has one, so every series only ever
// grows, "other" included.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "export/exposition_text.h"

namespace netflowhost {

struct ByteCounts {
  uint64_t sent = 0;
  uint64_t received = 0;
};

class TrafficCounters {
 public:
  // What the bound sums beyond it: the application label of those
  // applications' series.
  static constexpr const char* kOtherApplication = "other";

  explicit TrafficCounters(size_t ownSeries);

  // Adds traffic of `application` in `zone` (an empty zone adds to the
  // application's totals only) and `connections` new connections.
  void add(std::string_view application, std::string_view zone, ByteCounts bytes, uint64_t connections);
  // Adds bytes to the application's zone alone (its totals are added apart).
  void addZoneOnly(std::string_view application, std::string_view zone, ByteCounts bytes);

  // The five families of these counters.
  void write(ExpositionWriter& out) const;

  size_t ownSeries() const { return ownSeries_; }
  // Applications with series of their own, "other" not counted.
  size_t applicationsWithSeries() const { return placed_; }

 private:
  struct Application {
    std::string escaped;  // the label value, escaped once
    ByteCounts bytes;
    uint64_t connections = 0;
    std::map<std::string, ByteCounts> zones;  // by escaped zone label
  };
  Application& placeOf(std::string_view application);

  size_t ownSeries_;
  size_t placed_ = 0;
  // Applications by the label value they are exposed under: two ids that
  // read the same once made valid text share one series.
  std::map<std::string, Application> applications_;
  std::unordered_map<std::string, Application*> byId_;  // ids seen, to their series
};

}  // namespace netflowhost
