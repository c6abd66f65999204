// The increment list of one tick, written as the product's producer
// writes it.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/flow_source.h"
#include "scenario/time_values.h"

namespace netflowhost {

// The application id of a socket's owner: its executable, else the
// command name it was created under; empty when neither is known.
std::string applicationOf(const std::string& executable, const std::string& command);

class IncrementWriter {
 public:
  // One object per connection with bytes: what it sent and received since
  // the previous tick, its first sight as local file time (the same in
  // every increment of the connection), the owning process and its
  // application. Connections with no owner at all are left out.
  nlohmann::json increments(const std::vector<capture::FlowDelta>& deltas, const Moment& now, uint64_t intervalMs);

  // Bytes of connections left out for want of an owner, so far.
  uint64_t unattributedBytes() const { return unattributed_; }
  // For each increment of the last list, the delta it was made from.
  const std::vector<size_t>& keptDeltas() const { return kept_; }

 private:
  uint64_t unattributed_ = 0;
  std::vector<size_t> kept_;
};

// The product's address-family values: 2 IPv4, 23 IPv6.
inline constexpr uint16_t kFamilyV4 = 2;
inline constexpr uint16_t kFamilyV6 = 23;

}  // namespace netflowhost
