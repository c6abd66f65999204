// Turns the running totals a source reads into bytes since the previous
// read, and remembers when each connection was first seen.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "capture/flow_source.h"

namespace capture {

struct FlowEndHash {
  size_t operator()(const FlowEnd& end) const;
};

class FlowLedger {
 public:
  // Running totals, or what they grew by.
  struct Counts {
    uint64_t sent = 0;
    uint64_t received = 0;
    uint64_t sentPackets = 0;
    uint64_t receivedPackets = 0;
  };
  struct Change : Counts {
    int64_t firstSeenMs = 0;
  };

  // Where totals may restart (map entries evicted or deleted), a total
  // below the one seen before means the entry started anew: the whole new
  // total counts. Where they never do (a socket's own counters), a lower
  // one changes nothing.
  explicit FlowLedger(bool totalsMayRestart = true) : totalsMayRestart_(totalsMayRestart) {}

  // `read` numbers the reads, for forgetUnseenSince.
  Change update(const FlowEnd& end, const Counts& totals, int64_t nowMs, uint64_t read = 0);
  // Undoes the change update() just returned: the bytes count again at
  // the next read.
  void giveBack(const FlowEnd& end, const Change& change);
  void forget(const FlowEnd& end) { totals_.erase(end); }
  // Forgets every connection the read numbered `read` did not update.
  void forgetUnseenSince(uint64_t read);
  template <typename Visit>
  void eachCookie(Visit visit) const {
    for (const auto& [end, totals] : totals_) visit(end.cookie);
  }
  bool knows(const FlowEnd& end) const { return totals_.count(end) != 0; }
  size_t size() const { return totals_.size(); }

 private:
  struct Totals : Counts {
    int64_t firstSeenMs = 0;
    uint64_t lastRead = 0;
  };
  std::unordered_map<FlowEnd, Totals, FlowEndHash> totals_;
  bool totalsMayRestart_;
};

}  // namespace capture
