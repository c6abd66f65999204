/*
 * Keeps the last totals of each connection in one hash map and answers an update with their
 * growth. An update compares before it stores, so what it stores is the baseline for the next.
 * Giving a change back lowers that baseline; stale entries go by the read number of their last
 * update.
 */
#include "flow_ledger.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace capture {

bool FlowEnd::operator<(const FlowEnd& o) const {
  return std::tie(cookie, family, protocol, remote, local, remotePort, localPort) <
         std::tie(o.cookie, o.family, o.protocol, o.remote, o.local, o.remotePort, o.localPort);
}

bool FlowEnd::operator==(const FlowEnd& o) const {
  return cookie == o.cookie && family == o.family && protocol == o.protocol && remotePort == o.remotePort &&
         localPort == o.localPort && remote == o.remote && local == o.local;
}

size_t FlowEndHash::operator()(const FlowEnd& end) const {
  // The cookie tells sockets apart; the peer tells the peers of one
  // unconnected socket apart.
  uint64_t head = 0, tail = 0;
  std::memcpy(&head, end.remote.data(), 8);
  std::memcpy(&tail, end.remote.data() + 8, 8);
  uint64_t h = end.cookie * 0x9E3779B97F4A7C15ull;
  h ^= (head + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2));
  // The local address and the family are left out: ends that differ only there share a hash, and
  // operator== separates them.
  h ^= (tail + (static_cast<uint64_t>(end.remotePort) << 16 | end.localPort) + (h << 6) + (h >> 2));
  h ^= end.protocol;
  return static_cast<size_t>(h);
}

FlowLedger::Change FlowLedger::update(const FlowEnd& end, const Counts& given, int64_t nowMs, uint64_t read) {
  if (totals_.bucket_count() < 64) totals_.reserve(1024);
  auto [it, fresh] = totals_.try_emplace(end);
  Totals& seen = it->second;
  if (fresh) seen.firstSeenMs = nowMs;
  Counts totals = given;
  // Raising a lower total to the stored one makes its growth zero: with 100 stored, a reading of
  // 80 becomes 100 and the baseline stays.
  if (!totalsMayRestart_) {
    totals.sent = std::max(totals.sent, seen.sent);
    totals.received = std::max(totals.received, seen.received);
    totals.sentPackets = std::max(totals.sentPackets, seen.sentPackets);
    totals.receivedPackets = std::max(totals.receivedPackets, seen.receivedPackets);
  }
  // A new entry starts from zeros, so its whole total counts. After a restart from 100 to 30 the
  // growth is 30, not a wrapped unsigned difference.
  const auto grown = [](uint64_t total, uint64_t before) { return total >= before ? total - before : total; };
  Change change;
  change.firstSeenMs = seen.firstSeenMs;
  change.sent = grown(totals.sent, seen.sent);
  change.received = grown(totals.received, seen.received);
  change.sentPackets = grown(totals.sentPackets, seen.sentPackets);
  change.receivedPackets = grown(totals.receivedPackets, seen.receivedPackets);
  seen.lastRead = read;
  static_cast<Counts&>(seen) = totals;
  return change;
}

void FlowLedger::giveBack(const FlowEnd& end, const Change& change) {
  const auto it = totals_.find(end);
  if (it == totals_.end()) return;
  // This holds after a restart too: 30 stored less a change of 30 leaves 0.
  it->second.sent -= change.sent;
  it->second.received -= change.received;
  it->second.sentPackets -= change.sentPackets;
  it->second.receivedPackets -= change.receivedPackets;
}

void FlowLedger::forgetUnseenSince(uint64_t read) {
  for (auto it = totals_.begin(); it != totals_.end();) {
    if (it->second.lastRead < read) it = totals_.erase(it);
    else ++it;
  }
}

}  // namespace capture
