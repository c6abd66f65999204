/*
 * Generates the rows and increments from a batch number and a row index, with no randomness. keyOf
 * turns the two into a key, and the connection fields derive from that key, so the different row
 * types agree on application, address and port for the same key. publishedBatch serializes the
 * increments as JSON.
 */
#include "support/rows.h"

#include <nlohmann/json.hpp>

namespace ymbench {
namespace {

// With n = 1000, batch 0 has keys 0 to 999 and batch 1 has 500 to 1499. An odd n rounds the step
// down: n = 5 advances by 2, so three keys repeat.
size_t keyOf(size_t k, size_t n, size_t i) { return k * (n / 2) + i; }

const char* zoneOf(size_t key) { return key % 3 == 0 ? "局域网络" : key % 3 == 1 ? "美国" : "广东"; }

}  // namespace

std::string appIdOf(size_t app) { return "com.bench.app" + std::to_string(app); }

// The low three bytes of the key become the last three parts: key 66051 (0x010203) gives 10.1.2.3.
std::string remoteIpOf(size_t key) {
  return "10." + std::to_string((key >> 16) & 0xff) + "." + std::to_string((key >> 8) & 0xff) + "." +
         std::to_string(key & 0xff);
}

std::vector<ymnetflowaction::NetflowActionModel> netflowBatch(size_t k, size_t n) {
  std::vector<ymnetflowaction::NetflowActionModel> rows(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t key = keyOf(k, n, i);
    auto& row = rows[i];
    // Only the row time depends on the batch. Key 500 occurs in batches 0 and 1 of 1000 rows with
    // the same link time, kRowTime - 4500, but with row times 1000 apart.
    row.timestamp = kRowTime + k * 1000;
    row.link_time = kRowTime - 5000 + key % 1000;
    row.end_time = row.timestamp;
    row.duration = 1000 + key % 4000;
    row.send_flow = 100 + key % 7919;
    row.recv_flow = 200 + key % 104729;
    // The same remainder picks the application below, so each application keeps one process id.
    row.pid = 1000 + key % kApps;
    row.family = 2;
    row.prot = 6;
    row.appid = appIdOf(key % kApps);
    row.local_ip = "192.168.1.20";
    // The highest value is 59999, which fits in 16 bits.
    row.local_port = static_cast<uint16_t>(40000 + key % 20000);
    row.remote_ip = remoteIpOf(key);
    row.remote_port = key % 2 ? 443 : 80;
    row.domain = row.remote_ip;
    row.zone = zoneOf(key);
  }
  return rows;
}

std::vector<ymnetflowaction::AppPortModel> appPortBatch(size_t k, size_t n) {
  std::vector<ymnetflowaction::AppPortModel> rows(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t key = keyOf(k, n, i);
    rows[i].timestamp = kRowTime + k * 1000;
    // kApps is even, so a key and its application number are both odd or both even: each
    // application uses a single port.
    rows[i].port = key % 2 ? 443 : 80;
    rows[i].appid = appIdOf(key % kApps);
    rows[i].domain = remoteIpOf(key);
  }
  return rows;
}

std::vector<ymnetflowaction::DomainZoneModel> domainZoneBatch(size_t k, size_t n) {
  std::vector<ymnetflowaction::DomainZoneModel> rows(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t key = keyOf(k, n, i);
    rows[i].timestamp = kRowTime + k * 1000;
    rows[i].appid = appIdOf(key % kApps);
    rows[i].domain = remoteIpOf(key);
    rows[i].zone = zoneOf(key);
  }
  return rows;
}

std::vector<RealtimeFlowInc> incrementBatch(size_t k, size_t n) {
  std::vector<RealtimeFlowInc> out(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t key = keyOf(k, n, i);
    RealtimeFlowInc& inc = out[i];
    inc.softwareId = appIdOf(key % kApps);
    inc.sent = 100 + key % 7919;
    inc.received = 200 + key % 104729;
    inc.sendRate = key % 1000;
    inc.recvRate = key % 2000;
    inc.pid = 1000 + key % kApps;
    // File times count units of 100 ns, so neighbouring keys are one millisecond apart.
    inc.timestamp = 133'000'000'000'000'000ULL + key * 10000;  // a local file time
    inc.ipFamily = 2;
    inc.protocol = 6;
    inc.localIp = "192.168.1.20";
    inc.localPort = static_cast<uint16_t>(40000 + key % 20000);
    inc.remoteIp = remoteIpOf(key);
    inc.remotePort = key % 2 ? 443 : 80;
  }
  return out;
}

std::string publishedList(size_t n) { return publishedBatch(0, n); }

std::string publishedBatch(size_t k, size_t n) {
  nlohmann::json list = nlohmann::json::array();
  for (const RealtimeFlowInc& inc : incrementBatch(k, n)) {
    // The list of name and value pairs becomes one JSON object per increment.
    list.push_back({{"softwareID", inc.softwareId},
                    {"ulSendedSize", inc.sent},
                    {"ulRecvedSize", inc.received},
                    {"ulSendRate", inc.sendRate},
                    {"ulRecvRate", inc.recvRate},
                    {"pid", inc.pid},
                    {"timestamp", inc.timestamp},
                    {"ipFamily", inc.ipFamily},
                    {"protocol", inc.protocol},
                    {"localIP", inc.localIp},
                    {"localPort", inc.localPort},
                    {"remoteIP", inc.remoteIp},
                    {"remotePort", inc.remotePort}});
  }
  return list.dump();
}

}  // namespace ymbench
