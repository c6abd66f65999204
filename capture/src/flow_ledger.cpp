#include "flow_ledger.h"

#include <tuple>

namespace capture {

bool FlowEnd::operator<(const FlowEnd& o) const {
  return std::tie(cookie, family, protocol, remote, local, remotePort, localPort) <
         std::tie(o.cookie, o.family, o.protocol, o.remote, o.local, o.remotePort, o.localPort);
}

bool FlowEnd::operator==(const FlowEnd& o) const { return !(*this < o) && !(o < *this); }

FlowLedger::Change FlowLedger::update(const FlowEnd& end, uint64_t sentTotal, uint64_t receivedTotal, int64_t nowMs) {
  auto [it, fresh] = totals_.try_emplace(end);
  Totals& seen = it->second;
  if (fresh) seen.firstSeenMs = nowMs;
  Change change;
  change.firstSeenMs = seen.firstSeenMs;
  change.sent = sentTotal >= seen.sent ? sentTotal - seen.sent : sentTotal;
  change.received = receivedTotal >= seen.received ? receivedTotal - seen.received : receivedTotal;
  seen.sent = sentTotal;
  seen.received = receivedTotal;
  return change;
}

}  // namespace capture
