// Queries of the host's reports over a large detail table, against the same
// rows read by hand-written range statements on a connection of their own.
//
// The detail rows are laid out as the ingestion writes them: batches of 200
// increments that share one stored time (one batch a second), 50
// applications, 2000 remote addresses. Nothing is merged yet, so the domain
// summary falls back to the detail rows for its count and duration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "baseline/keyed_connection.h"
#include "query/ym_app_netflow_action.h"
#include "storage/network_action_db.h"
#include "support/bench_config.h"
#include "support/ratio_report.h"
#include "support/rows.h"
#include "support/user_scene.h"

namespace ymbench {
namespace {

using ymnetflowaction::DomainActionSummary;
using ymnetflowaction::NetflowActionModel;
using ymnetflowaction::YmAppNetflowAction;

constexpr size_t kBatch = 200;
constexpr size_t kDomains = 2000;
constexpr uint64_t kStart = kRowTime;

std::string domainOf(size_t key) { return remoteIpOf(key % kDomains); }

NetflowActionModel detailRow(size_t i) {
  NetflowActionModel row;
  row.timestamp = kStart + (i / kBatch) * 1000;
  row.link_time = row.timestamp - 1000 * (i % 7);
  row.end_time = row.timestamp;
  row.duration = 1000 + i % 4000;
  row.send_flow = 100 + i % 7919;
  row.recv_flow = 200 + i % 104729;
  row.pid = 1000 + i % kApps;
  row.family = 2;
  row.prot = 6;
  row.appid = appIdOf(i % kApps);
  row.local_ip = "192.168.1.20";
  row.local_port = static_cast<uint16_t>(40000 + (i / kDomains) % 50);
  row.remote_ip = domainOf(i);
  row.remote_port = 443;
  row.domain = row.remote_ip;
  row.zone = "美国";
  return row;
}

uint64_t endOf(size_t rows) { return kStart + (rows / kBatch + 1) * 1000; }

// Binds the range and the pair every statement of the summary asks for.
void bindRangeAndPair(Statement& st, uint64_t start, uint64_t end, const std::string& app, const std::string& domain) {
  st.bind(1, start);
  st.bind(2, end);
  st.bind(3, app);
  st.bind(4, domain);
}

// The summary as the range statements give it, each prepared per call as
// the add-in prepares its own.
DomainActionSummary baselineSummary(KeyedConnection& db, const std::string& app, const std::string& domain,
                                    uint64_t start, uint64_t end) {
  DomainActionSummary summary{};
  {
    Statement ports(db.get(),
                    "SELECT port FROM app_port_note WHERE timestamp >= ? AND timestamp < ? AND appid = ? AND "
                    "domain = ? ORDER BY timestamp LIMIT 10");
    bindRangeAndPair(ports, start, end, app, domain);
    while (ports.step()) {
      if (!summary.ports.empty()) summary.ports += "/";
      summary.ports += std::to_string(ports.columnInt(0));
    }
  }
  {
    Statement sums(db.get(),
                   "SELECT send_flow, recv_flow, duration, count FROM domain_action_note WHERE timestamp >= ? AND "
                   "timestamp < ? AND appid = ? AND domain = ?");
    bindRangeAndPair(sums, start, end, app, domain);
    while (sums.step()) {
      summary.send_flow += static_cast<uint64_t>(sums.columnInt(0));
      summary.recv_flow += static_cast<uint64_t>(sums.columnInt(1));
      summary.duration += static_cast<uint64_t>(sums.columnInt(2));
      summary.count += static_cast<uint64_t>(sums.columnInt(3));
    }
  }
  if (summary.count == 0) {
    Statement rows(db.get(),
                   "SELECT link_time, pid, prot, local_port, remote_port, local_ip, remote_ip FROM netflow_action_note "
                   "WHERE timestamp >= ? AND timestamp < ? AND appid = ? AND domain = ?");
    bindRangeAndPair(rows, start, end, app, domain);
    std::set<std::string> keys;
    while (rows.step()) {
      keys.insert(std::to_string(rows.columnInt(0)) + std::to_string(rows.columnInt(1)) +
                  std::to_string(rows.columnInt(2)) + std::to_string(rows.columnInt(3)) +
                  std::to_string(rows.columnInt(4)) + rows.columnText(5) + rows.columnText(6));
    }
    summary.count = keys.size();
  }
  if (summary.duration == 0) {
    Statement total(db.get(),
                    "SELECT SUM(duration) FROM netflow_action_note WHERE timestamp >= ? AND timestamp < ? AND "
                    "appid = ? AND domain = ?");
    bindRangeAndPair(total, start, end, app, domain);
    if (total.step()) summary.duration = static_cast<uint64_t>(total.columnInt(0));
  }
  return summary;
}

bool same(const DomainActionSummary& a, const DomainActionSummary& b) {
  return a.send_flow == b.send_flow && a.recv_flow == b.recv_flow && a.duration == b.duration &&
         a.count == b.count && a.ports == b.ports;
}

// One database per size, filled once and kept for every repetition.
struct QueryScene {
  explicit QueryScene(size_t rows) : scene("query-" + std::to_string(rows)) {
    facade = std::make_unique<YmAppNetflowAction>(scene.userId());
    std::vector<NetflowActionModel> batch;
    for (size_t i = 0; i < rows; ++i) {
      batch.push_back(detailRow(i));
      if (batch.size() == 10000 || i + 1 == rows) {
        facade->addinDatabase().insertNetflows(batch);
        batch.clear();
      }
    }
    db = std::make_unique<KeyedConnection>(scene.databasePath(), scene.databaseKey());
  }
  UserScene scene;
  std::unique_ptr<YmAppNetflowAction> facade;
  std::unique_ptr<KeyedConnection> db;
};

QueryScene& sceneOf(size_t rows) {
  static std::map<size_t, std::unique_ptr<QueryScene>> scenes;
  auto& s = scenes[rows];
  if (!s) s = std::make_unique<QueryScene>(rows);
  return *s;
}

void domainSummaryPair(benchmark::State& state, size_t rows) {
  QueryScene& q = sceneOf(rows);
  YmAppNetflowAction* facade = q.facade.get();
  KeyedConnection& db = *q.db;
  const uint64_t end = endOf(rows);

  SideTime addinTime, baselineTime;
  bool agree = true;
  uint64_t k = 0;
  for (auto _ : state) {
    // A report asks it for each domain of one application: ten domains of
    // an application, then the next application.
    const size_t key = (k / 10 * 7) % kApps + kApps * (k % 10);
    const std::string app = appIdOf(key % kApps);
    const std::string domain = domainOf(key);
    DomainActionSummary ours{}, theirs{};
    timePair(
        k++, addinTime, [&] { facade->getDomainSummary(app, domain, kStart, end, ours); }, baselineTime,
        [&] { theirs = baselineSummary(db, app, domain, kStart, end); });
    agree = agree && same(ours, theirs) && ours.count > 0;
  }
  if (!agree) addFailure("getDomainSummary differs from the range statements' summary at " + std::to_string(rows));
  const std::string size = std::to_string(rows) + " detail rows";
  recordRatio({"getDomainSummary from detail rows", size, "the range statements by hand"}, 0, addinTime,
              baselineTime, k);
  // One line per size, from the first repetition.
  static std::set<size_t> noted;
  if (!noted.insert(rows).second) return;
  const double ms = addinTime.real / static_cast<double>(k) * 1e3;
  char line[160];
  std::snprintf(line, sizeof line, "getDomainSummary from detail rows @ %s: %.2f ms per domain (target < 20 ms: %s)",
                size.c_str(), ms, ms < 20 ? "met" : "MISSED");
  addNote(line);
}

const bool kRegistered = [] {
  for (size_t rows : {queryRows(), largeQueryRows()}) {
    benchmark::RegisterBenchmark(("pair/getDomainSummary/" + std::to_string(rows)).c_str(),
                                 [rows](benchmark::State& s) { domainSummaryPair(s, rows); })
        ->Iterations(20)
        ->Repetitions(repetitions())
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace ymbench
