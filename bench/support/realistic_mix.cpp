#include "support/realistic_mix.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "support/rows.h"

namespace ymbench {
namespace {

constexpr size_t kSightings = 4;  // increments per connection, one per batch

uint64_t mixed(uint64_t x) {  // splitmix64's finaliser: a fixed, well-spread hash
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The applications' cumulative shares, out of 2^32.
const std::array<uint64_t, kMixApps>& cumulativeShares() {
  static const std::array<uint64_t, kMixApps> shares = [] {
    std::array<uint64_t, kMixApps> out{};
    double total = 0;
    for (size_t a = 0; a < kMixApps; ++a) total += 1.0 / static_cast<double>(a + 1);
    double sum = 0;
    for (size_t a = 0; a < kMixApps; ++a) {
      sum += 1.0 / static_cast<double>(a + 1);
      out[a] = static_cast<uint64_t>(sum / total * 4294967296.0);
    }
    out[kMixApps - 1] = 4294967296ull;
    return out;
  }();
  return shares;
}

size_t appOfConnection(uint64_t connection) {
  const uint64_t draw = mixed(connection) >> 32;
  const auto& shares = cumulativeShares();
  return static_cast<size_t>(std::upper_bound(shares.begin(), shares.end(), draw) - shares.begin());
}

size_t poolIndex(size_t app, size_t j) { return (app * 37 + j * 101) % kMixDomainPool; }

}  // namespace

std::string mixAppId(size_t app) { return appIdOf(app); }

size_t mixDomainsOf(size_t app) {
  return static_cast<size_t>(std::ceil(472.0 / std::sqrt(static_cast<double>(app + 1))));
}

std::string mixDomainOf(size_t app, size_t j) { return remoteIpOf(poolIndex(app, j)); }

ymnetflowaction::NetflowActionModel mixRow(size_t i, uint64_t start) {
  const size_t batch = i / kMixBatch;
  const size_t slot = i % kMixBatch;
  const uint64_t connection = (batch / kSightings) * kMixBatch + slot;
  const size_t app = appOfConnection(connection);
  const size_t j = static_cast<size_t>(mixed(connection ^ 0x5bd1e995u) % mixDomainsOf(app));

  ymnetflowaction::NetflowActionModel row;
  row.timestamp = start + batch * kMixBatchMs;
  const uint64_t opened = start + (batch / kSightings) * kSightings * kMixBatchMs;
  row.link_time = opened - connection % 4000;
  row.end_time = row.timestamp;
  const uint64_t elapsed = row.timestamp - row.link_time;
  row.duration = std::clamp<uint64_t>(elapsed, 1000, 5000);
  row.send_flow = 40 + mixed(connection + batch) % 20000;
  row.recv_flow = 60 + mixed(connection * 3 + batch) % 200000;
  row.pid = 1000 + app;
  row.family = 2;
  row.prot = connection % 5 == 0 ? 17 : 6;
  row.appid = mixAppId(app);
  row.local_ip = "192.168.1.20";
  row.local_port = static_cast<uint16_t>(1024 + connection % 64000);
  row.remote_ip = mixDomainOf(app, j);
  row.remote_port = connection % 3 == 0 ? 80 : 443;
  row.domain = row.remote_ip;
  row.zone = j % 4 == 0 ? "局域网络" : "美国";
  return row;
}

uint64_t mixEnd(size_t rows, uint64_t start) {
  return rows == 0 ? start : start + ((rows - 1) / kMixBatch + 1) * kMixBatchMs;
}

MixAggregates mixWeekOfAggregates(uint64_t end, size_t domainRowsPerHour) {
  constexpr uint64_t kHour = 3600000;
  constexpr size_t kHours = 168;
  MixAggregates out;
  size_t app = 0, j = 0;
  for (size_t h = 0; h < kHours; ++h) {
    const uint64_t stamp = end - (kHours - h) * kHour + kHour - 1;
    for (size_t a = 0; a < kMixApps; ++a) {
      ymnetflowaction::AppActionModel row;
      row.appid = mixAppId(a);
      row.timestamp = stamp;
      row.send_flow = 1000 + mixed(h * kMixApps + a) % 1000000;
      row.recv_flow = 5000 + mixed(h * kMixApps + a + 7) % 10000000;
      row.duration = 3600000;
      row.count = 1 + mixed(h + a) % 300;
      out.apps.push_back(std::move(row));
    }
    for (size_t d = 0; d < domainRowsPerHour; ++d) {
      ymnetflowaction::DomainActionModel row;
      row.appid = mixAppId(app);
      row.domain = mixDomainOf(app, j);
      row.timestamp = stamp;
      row.send_flow = 100 + mixed(h * 131 + d) % 100000;
      row.recv_flow = 300 + mixed(h * 137 + d) % 1000000;
      row.duration = 1000 + mixed(d) % 100000;
      row.count = 1 + mixed(h ^ d) % 40;
      out.domains.push_back(std::move(row));
      // Pairs in turn: the next address of the next application.
      if (++app == kMixApps) {
        app = 0;
        ++j;
      }
      if (j >= mixDomainsOf(app)) j = j % mixDomainsOf(app);
    }
  }
  return out;
}

}  // namespace ymbench
